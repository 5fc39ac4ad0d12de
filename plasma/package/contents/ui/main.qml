// SPDX-License-Identifier: MIT
// The wallpaper of one desktop (one screen of one activity): a plain dark background, over
// which VeskView shows the frames of the vesk it starts. Where VeskView cannot be made (no
// QtWayland compositor module, no compiled part), the plain background stays and the reason
// is logged once.
import QtQuick 2.15
import QtQuick.Window 2.15

Rectangle {
    id: root
    color: "#101418"

    // What the wallpaper draws from, read from this desktop's own settings.
    readonly property var config: wallpaper.configuration
    // The lock screen's greeter loads the package too; its vesk runs at a lower priority.
    readonly property bool onLockScreen: Qt.application.name === "kscreenlocker_greet"

    property var view: null
    // Set once the view could not be made: the reason is not logged again.
    property bool viewFailed: false
    // Plasma's task manager model, where it can be had: a screen that a window covers.
    property var cover: null

    function makeCover() {
        if (cover !== null || onLockScreen) return;
        const component = Qt.createComponent(Qt.resolvedUrl("CoverWatch.qml"));
        if (component.status !== Component.Ready) {
            console.warn("vesk wallpaper: windows covering the screen are not noticed: " +
                         component.errorString());
            return;
        }
        cover = component.createObject(root);
    }

    function makeView() {
        if (view !== null || viewFailed || root.Window.window === null) return;
        makeCover();
        const component = Qt.createComponent(Qt.resolvedUrl("VeskView.qml"));
        if (component.status !== Component.Ready) {
            viewFailed = true;
            console.warn("vesk wallpaper: plain background: " + component.errorString());
            return;
        }
        view = component.createObject(root, {
            "configuration": Qt.binding(function () { return root.config; }),
            // Hidden (an activity not current) or covered: vesk draws nothing.
            "seen": Qt.binding(function () {
                return root.visible && (root.cover === null || !root.cover.covered);
            }),
            "niceness": root.onLockScreen ? 10 : 0
        });
        if (view === null) {
            viewFailed = true;
            console.warn("vesk wallpaper: plain background: the view could not be made");
        }
    }

    // The compositor's output belongs to a window, so the view is made once the item has one.
    Window.onWindowChanged: makeView()
    Component.onCompleted: makeView()
}
