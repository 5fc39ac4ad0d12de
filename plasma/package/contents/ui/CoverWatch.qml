// SPDX-License-Identifier: MIT
// Whether a window covers this item's screen: one that is maximised or full-screen and not
// minimised, on the current virtual desktop and activity, as Plasma's task manager model
// reports it (the model Plasma's panel reads for the same question).
import QtQuick 2.15
import QtQuick.Window 2.15
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.taskmanager 0.1 as TaskManager

Item {
    id: watch

    property bool covered: false

    function update() {
        for (let i = 0; i < windows.count; ++i) {
            const w = windows.get(i);
            if (w.IsMaximized === true || w.IsFullScreen === true) {
                covered = true;
                return;
            }
        }
        covered = false;
    }

    TaskManager.VirtualDesktopInfo {
        id: virtualDesktopInfo
    }

    TaskManager.ActivityInfo {
        id: activityInfo
    }

    PlasmaCore.SortFilterModel {
        id: windows
        filterRole: "IsMinimized"
        filterRegExp: "false"
        onDataChanged: watch.update()
        onCountChanged: watch.update()
        sourceModel: TaskManager.TasksModel {
            filterByVirtualDesktop: true
            filterByActivity: true
            filterByScreen: true
            filterHidden: true
            screenGeometry: Qt.rect(watch.Screen.virtualX, watch.Screen.virtualY,
                                    watch.Screen.width, watch.Screen.height)
            virtualDesktop: virtualDesktopInfo.currentDesktop
            activity: activityInfo.currentActivity
            groupMode: TaskManager.TasksModel.GroupDisabled
        }
    }
}
