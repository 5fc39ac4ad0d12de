// SPDX-License-Identifier: MIT
// The QML module of the Plasma wallpaper's compiled part: it registers VeskProcess under
// the module's own name, whichever way the module was imported.
#include <QQmlExtensionPlugin>
#include <QtQml>

#include "plasma/vesk_process.h"

class VeskPlasmaPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

  public:
    void registerTypes(const char* uri) override {
        qmlRegisterType<VeskProcess>(uri, 1, 0, "VeskProcess");
    }
};

#include "plugin.moc"
