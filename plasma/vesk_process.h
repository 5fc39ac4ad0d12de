// SPDX-License-Identifier: MIT
// VeskProcess, the QML type with which the Plasma wallpaper starts and ends the vesk that
// draws one screen's wallpaper: a program and an argument list (no shell), the Wayland
// display it draws on, a lower CPU priority where asked, pausing by SIGSTOP/SIGCONT, ending it
// by its window's close request (signals only for a vesk that does not heed it), and the
// restart rule for a vesk that ends by itself.
#pragma once
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class VeskChild;

class VeskProcess : public QObject {
    Q_OBJECT
    // The absolute path of the program and its arguments; a change restarts a running vesk.
    Q_PROPERTY(QString program READ program WRITE setProgram NOTIFY programChanged)
    Q_PROPERTY(QStringList arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    // The socket name of the compositor it draws on (WAYLAND_DISPLAY); DISPLAY is unset.
    Q_PROPERTY(QString waylandDisplay READ waylandDisplay WRITE setWaylandDisplay NOTIFY
                   waylandDisplayChanged)
    // vesk's nice value, when above plasmashell's own (the lock screen's vesk runs at 10).
    Q_PROPERTY(int niceness READ niceness WRITE setNiceness NOTIFY nicenessChanged)
    // Whether vesk should run; false ends it.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // A paused vesk is stopped (SIGSTOP) and draws nothing until it is resumed.
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    // The pid of the vesk running now, 0 when none runs.
    Q_PROPERTY(qint64 pid READ pid NOTIFY pidChanged)
    // Why vesk does not run any more (missing, failing, ended too often), empty while it may.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // vesk's connection to the item's compositor (a QWaylandClient). It is closed before the
    // item goes, while the compositor still tracks the buffers vesk gave it: a compositor
    // destroyed with a client still connected leaves buffers that Qt's render thread
    // releases later into a display that is gone.
    Q_PROPERTY(QObject* client READ client WRITE setClient NOTIFY clientChanged)
    // A socket name for this item's compositor, unique in the session.
    Q_PROPERTY(QString socketName READ socketName CONSTANT)
    // The running vesk's xdg toplevel (a QWaylandXdgToplevel): vesk is ended by its close
    // request (sendClose), as a desktop closes a window.
    Q_PROPERTY(QObject* toplevel READ toplevel WRITE setToplevel NOTIFY toplevelChanged)
    // How the last vesk ended ("exit code 0 on the close request", "exit code 0 after SIGTERM",
    // "killed by SIGKILL", ...), empty until one has ended. Each end is also logged.
    Q_PROPERTY(QString lastEnd READ lastEnd NOTIFY lastEndChanged)

  public:
    // A vesk that ends by itself is started again after RestartWait, at most MaxRestarts times.
    static constexpr int MaxRestarts = 3;
    static constexpr int RestartWaitMs = 2000;
    // How long an ending vesk has to end after its close request before SIGTERM, and after
    // SIGTERM before SIGKILL: together under the second a wallpaper has to be gone in.
    static constexpr int CloseWaitMs = 300;
    static constexpr int EndGraceMs = 500;

    explicit VeskProcess(QObject* parent = nullptr);
    ~VeskProcess() override;

    QString program() const { return program_; }
    void setProgram(const QString& program);
    QStringList arguments() const { return arguments_; }
    void setArguments(const QStringList& arguments);
    QString waylandDisplay() const { return waylandDisplay_; }
    void setWaylandDisplay(const QString& name);
    int niceness() const { return niceness_; }
    void setNiceness(int niceness);
    bool running() const { return running_; }
    void setRunning(bool running);
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    qint64 pid() const;
    QString failure() const { return failure_; }
    QString socketName() const { return socketName_; }
    QObject* client() const { return client_; }
    void setClient(QObject* client);
    QObject* toplevel() const { return toplevel_; }
    void setToplevel(QObject* toplevel);
    QString lastEnd() const { return lastEnd_; }

    // Ends vesk and starts it again with the current settings, with a fresh restart count.
    Q_INVOKABLE void restart();

  signals:
    void programChanged();
    void argumentsChanged();
    void waylandDisplayChanged();
    void nicenessChanged();
    void runningChanged();
    void pausedChanged();
    void pidChanged();
    void failureChanged();
    void clientChanged();
    void toplevelChanged();
    void lastEndChanged();

  private:
    void start();
    // Ends the running vesk without waiting: SIGCONT (a stopped process heeds nothing), its
    // close request, SIGTERM after CloseWaitMs, SIGKILL after EndGraceMs more. The child is
    // kept until it has gone, and its end is reported.
    void endChild();
    void ended(qint64 pid, const QString& how);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void fail(const QString& why);
    void settingsChanged();

    QString program_;
    QStringList arguments_;
    QString waylandDisplay_;
    QString socketName_;
    QString failure_;
    int niceness_ = 0;
    bool running_ = false;
    bool paused_ = false;
    int restarts_ = 0;
    QTimer restartTimer_;
    QPointer<QObject> client_;
    QPointer<QObject> toplevel_;
    QString lastEnd_;
    std::unique_ptr<VeskChild> child_;
};
