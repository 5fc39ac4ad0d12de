// SPDX-License-Identifier: MIT
// The wallpaper's settings page: the picture or folder, the slideshow's cycle and the join,
// applied by Plasma on Apply or OK to this desktop's settings.
import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import org.kde.kirigami 2.5 as Kirigami

Kirigami.FormLayout {
    id: root
    twinFormLayouts: parentLayout

    property alias cfg_Picture: picture.text
    property alias cfg_Cycle: cycle.value
    property string cfg_Join
    property alias formLayout: root

    RowLayout {
        Kirigami.FormData.label: "Picture or folder:"
        QQC2.TextField {
            id: picture
            Layout.minimumWidth: Kirigami.Units.gridUnit * 16
            placeholderText: "vesk's own picture"
        }
        QQC2.Button {
            text: "Choose…"
            onClicked: chooser.open()
        }
    }

    QQC2.SpinBox {
        id: cycle
        Kirigami.FormData.label: "Next picture of a folder every:"
        from: 0
        to: 86400
        // 1 to 4 are no cycle: the first step up from 0 is 5 seconds.
        onValueModified: if (value > 0 && value < 5) value = 5
        textFromValue: function (value) { return value === 0 ? "never" : value + " s"; }
        valueFromText: function (text) { return text === "never" ? 0 : parseInt(text); }
    }

    QQC2.ComboBox {
        id: join
        Kirigami.FormData.label: "Copies meet:"
        model: [
            { "text": "fading into each other", "value": "fade" },
            { "text": "mirrored", "value": "mirror" }
        ]
        textRole: "text"
        valueRole: "value"
        currentIndex: root.cfg_Join === "mirror" ? 1 : 0
        onActivated: root.cfg_Join = currentValue
    }

    Dialogs.FileDialog {
        id: chooser
        title: "A picture, or a folder of pictures"
        selectFolder: false
        onAccepted: picture.text = decodeURIComponent(fileUrl.toString().replace(/^file:\/\//, ""))
    }
}
