// SPDX-License-Identifier: MIT
// VeskProcess, the wallpaper's compiled part, imported the way the installed package imports
// it (an absolute directory): the argument list reaches the program as it is, with
// WAYLAND_DISPLAY set and DISPLAY unset; pausing stops it; ending it takes less than a
// second, by its window's close request first (signals only for one that does not heed it,
// also while paused, also when the item goes); one that ends by itself is started again 3
// times, 2 s apart, then given up with one reason; a program that is not there is a failure at
// once. And the settings page loads.
import QtQuick 2.15
import QtTest 1.2
import "file://@VESK_QML_MODULE@" 1.0 as Vesk

TestCase {
    id: test
    name: "VeskProcess"

    // A stand-in vesk: writes what it was given to its report, one line each, then runs
    // until ended (or, with ENDS as its first argument, ends at once with 3).
    readonly property string standIn: "@STAND_IN@"
    readonly property string report: "@REPORT_DIR@"

    Component {
        id: processComponent
        Vesk.VeskProcess {}
    }

    // Stand-ins for vesk's xdg toplevel and its client's compositor: sendClose "closes the
    // window" by making the file the CLOSES stand-in waits for.
    Component {
        id: windowComponent
        QtObject {
            property string closeFile: ""
            property int closes: 0
            function sendClose() {
                closes += 1;
                if (closeFile === "") return;
                const request = new XMLHttpRequest();
                request.open("PUT", "file://" + closeFile, false);
                request.send("close");
            }
        }
    }
    Component {
        id: clientComponent
        QtObject {
            property QtObject compositor: QtObject {
                property int dispatches: 0
                function processWaylandEvents() { dispatches += 1; }
            }
            property int closes: 0
            function close() { closes += 1; }
        }
    }

    function make(properties) {
        const p = createTemporaryObject(processComponent, test, properties);
        verify(p !== null);
        return p;
    }

    function finished(path) {
        return readLines(path).indexOf("end") >= 0;
    }

    function readLines(path) {
        const request = new XMLHttpRequest();
        request.open("GET", "file://" + path, false);
        request.send(null);
        return request.responseText.split("\n").filter(function (line) { return line !== ""; });
    }

    // The state letter of /proc/PID/stat; empty once the process is gone.
    function processState(pid) {
        const stat = readLines("/proc/" + pid + "/stat")[0];
        if (stat === undefined) return "";
        return stat.substring(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
    }

    function test_argumentsAndEnvironment() {
        const args = ["--picture", "/a folder/with 'quotes' and $HOME", "--cycle", "60", ""];
        const p = make({ "program": standIn, "arguments": [report + "/args"].concat(args),
                         "waylandDisplay": "vesk-test-display", "running": true });
        tryVerify(function () { return p.pid > 0; }, 5000);
        tryVerify(function () { return finished(report + "/args"); }, 5000);
        const lines = readLines(report + "/args");
        compare(lines.slice(0, 5), ["arg:--picture", "arg:/a folder/with 'quotes' and $HOME",
                                    "arg:--cycle", "arg:60", "arg:"]);
        verify(lines.indexOf("WAYLAND_DISPLAY=vesk-test-display") >= 0, lines.join(" | "));
        verify(lines.indexOf("DISPLAY=") >= 0, "DISPLAY is unset: " + lines.join(" | "));
        verify(lines.indexOf("nice=0") >= 0, lines.join(" | "));
        compare(p.failure, "");
    }

    function test_lowerPriority() {
        const p = make({ "program": standIn, "arguments": [report + "/nice"],
                         "waylandDisplay": "x", "niceness": 10, "running": true });
        tryVerify(function () { return finished(report + "/nice"); }, 5000);
        verify(readLines(report + "/nice").indexOf("nice=10") >= 0);
    }

    function test_pauseAndEnd() {
        const p = make({ "program": standIn, "arguments": [report + "/pause"],
                         "waylandDisplay": "x", "running": true });
        tryVerify(function () { return p.pid > 0; }, 5000);
        const pid = p.pid;
        p.paused = true;
        tryVerify(function () { return processState(pid) === "T"; }, 2000);
        p.paused = false;
        tryVerify(function () { return processState(pid) !== "T"; }, 2000);
        // Paused again, it still ends when it is no longer wanted, within a second.
        p.paused = true;
        tryVerify(function () { return processState(pid) === "T"; }, 2000);
        const before = Date.now();
        p.running = false;
        compare(p.pid, 0);
        tryVerify(function () { const state = processState(pid); return state === "" || state === "Z"; },
                  1000);
        verify(Date.now() - before < 1000);
    }

    // How a vesk that is no longer wanted ends: by the close request when it heeds it (with
    // exit code 0, no signal sent), by SIGTERM after the close wait when it does not; paused,
    // it is continued first; the item going ends it the same way at once.
    function test_endsByTheCloseRequest_data() {
        return [
            { tag: "heeds", mode: "CLOSES", paused: false, destroy: false,
              lines: ["closed"], lastEnd: "exit code 0 on the close request" },
            { tag: "heeds while paused", mode: "CLOSES", paused: true, destroy: false,
              lines: ["closed"], lastEnd: "exit code 0 on the close request" },
            { tag: "does not heed", mode: "WAITS", paused: false, destroy: false,
              lines: [], lastEnd: "killed by SIGTERM" },
            { tag: "item goes, heeds", mode: "CLOSES", paused: false, destroy: true,
              lines: ["closed"], lastEnd: "" },
            { tag: "item goes, paused, does not heed", mode: "WAITS", paused: true, destroy: true,
              lines: [], lastEnd: "" },
        ];
    }
    function test_endsByTheCloseRequest(data) {
        const file = report + "/close-" + data.tag.replace(/[^a-z]+/g, "-");
        const window = createTemporaryObject(windowComponent, test,
                                             { "closeFile": data.mode === "CLOSES" ? file + ".close" : "" });
        const client = createTemporaryObject(clientComponent, test);
        const p = data.destroy
                      ? processComponent.createObject(test, { "program": standIn,
                                                              "arguments": [file, data.mode],
                                                              "waylandDisplay": "x", "running": true })
                      : make({ "program": standIn, "arguments": [file, data.mode],
                               "waylandDisplay": "x", "running": true });
        tryVerify(function () { return finished(file); }, 5000);
        const pid = p.pid;
        verify(pid > 0);
        p.client = client;
        p.toplevel = window;
        compare(p.toplevel, window);
        p.paused = data.paused;
        if (data.paused) tryVerify(function () { return processState(pid) === "T"; }, 2000);
        const before = Date.now();
        if (data.destroy) p.destroy();
        else p.running = false;
        tryVerify(function () { const state = processState(pid); return state === "" || state === "Z"; },
                  1000);
        verify(Date.now() - before < 1000, "ended after " + (Date.now() - before) + " ms");
        compare(window.closes, 1);
        verify(client.compositor.dispatches >= 1, "the close request was not sent out");
        compare(readLines(file).filter(function (l) { return l === "closed"; }), data.lines);
        if (data.destroy) {
            tryVerify(function () { return client.closes === 1; }, 1000);
        } else {
            tryVerify(function () { return p.lastEnd !== ""; }, 1000);
            compare(p.lastEnd, data.lastEnd);
            compare(p.toplevel, null, "the next vesk's window is not the ended one's");
        }
    }

    // Without a window (vesk not yet shown), ending goes straight to SIGTERM.
    function test_endsWithoutAWindowBySignal() {
        const p = make({ "program": standIn, "arguments": [report + "/nowindow"],
                         "waylandDisplay": "x", "running": true });
        tryVerify(function () { return finished(report + "/nowindow"); }, 5000);
        p.running = false;
        tryVerify(function () { return p.lastEnd !== ""; }, 1000);
        compare(p.lastEnd, "killed by SIGTERM");
    }

    function test_restartsThreeTimesThenGivesUp() {
        const p = make({ "program": standIn, "arguments": [report + "/ends", "ENDS"],
                         "waylandDisplay": "x" });
        const started = Date.now();
        p.running = true;
        // The first start and three restarts, each after 2 s: about 6 s, then the reason.
        tryVerify(function () { return p.failure !== ""; }, 12000);
        const took = Date.now() - started;
        verify(took >= 3 * 2000, "gave up after " + took + " ms");
        verify(p.failure.indexOf("exit code 3") >= 0, p.failure);
        compare(readLines(report + "/ends").filter(function (l) { return l === "arg:ENDS"; }).length, 4);
        compare(p.pid, 0);
        // Nothing more is started.
        wait(2500);
        compare(readLines(report + "/ends").filter(function (l) { return l === "arg:ENDS"; }).length, 4);
    }

    function test_missingProgram() {
        const p = make({ "program": report + "/no-such-vesk", "waylandDisplay": "x", "running": true });
        verify(p.failure.indexOf("no-such-vesk") >= 0, p.failure);
        compare(p.pid, 0);
    }

    // The wallpaper dialog's page loads (its imports are there) and keeps what Plasma sets.
    function test_settingsPage() {
        const page = Qt.createComponent("file://@SETTINGS_PAGE@");
        compare(page.status, Component.Ready, page.errorString());
        const settings = createTemporaryObject(page, test, {
            "cfg_Picture": "/home/me/Pictures", "cfg_Cycle": 0, "cfg_Join": "mirror" });
        verify(settings !== null);
        compare(settings.cfg_Picture, "/home/me/Pictures");
        compare(settings.cfg_Cycle, 0);
        compare(settings.cfg_Join, "mirror");
        settings.cfg_Cycle = 86400;
        compare(settings.cfg_Cycle, 86400);
    }

    function test_socketNamesDiffer() {
        const a = make({});
        const b = make({});
        verify(a.socketName !== b.socketName);
        verify(a.socketName.indexOf("vesk-plasma-") === 0, a.socketName);
    }
}
