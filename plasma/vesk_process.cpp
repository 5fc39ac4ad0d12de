// SPDX-License-Identifier: MIT
// Starting, pausing, ending and restarting the vesk of one wallpaper item. Every child is a
// VeskChild, a QProcess that sets its own nice value between fork and exec; one that is
// being ended (its window's close request, then signals) is kept until it has gone, so no
// zombie and no stray vesk stays behind, and how it ended is logged.
#include "plasma/vesk_process.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

class VeskChild : public QProcess {
  public:
    VeskChild(int niceness, QObject* parent) : QProcess(parent), niceness_(niceness) {}

    // Its pid while it ran (QProcess forgets it once the process has ended).
    qint64 pid = 0;
    // What was done to end it, for the words of its end.
    bool closeSent = false;
    bool terminated = false;
    bool killed = false;

    // SIGCONT first: a stopped vesk reads no close request and acts on no SIGTERM.
    void Continue() {
        if (processId() > 0) ::kill(static_cast<pid_t>(processId()), SIGCONT);
    }
    // The toplevel's close request, sent out at once: `compositor` writes it to the client
    // (in the event loop that is when it next waits; an item being destroyed does not get
    // there).
    void SendClose(QObject* toplevel, QObject* compositor) {
        if (toplevel == nullptr) return;
        closeSent = QMetaObject::invokeMethod(toplevel, "sendClose", Qt::DirectConnection);
        Dispatch(compositor);
    }
    static void Dispatch(QObject* compositor) {
        if (compositor)
            QMetaObject::invokeMethod(compositor, "processWaylandEvents", Qt::DirectConnection);
    }
    void Terminate() {
        terminated = true;
        terminate();
    }
    void Kill() {
        killed = true;
        kill();
    }
    QString Describe(int exitCode, QProcess::ExitStatus status) const {
        if (status != QProcess::NormalExit)
            return killed       ? QStringLiteral("killed by SIGKILL")
                   : terminated ? QStringLiteral("killed by SIGTERM")
                                : QStringLiteral("killed by a signal");
        QString how = QStringLiteral("exit code %1").arg(exitCode);
        if (terminated)
            how += QStringLiteral(" after SIGTERM");
        else if (closeSent)
            how += QStringLiteral(" on the close request");
        return how;
    }

  protected:
    // Runs in the child between fork and exec: only async-signal-safe calls here.
    void setupChildProcess() override {
        // A vesk whose plasmashell or greeter is gone without ending it ends too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Only ever lower: a failure leaves vesk at plasmashell's own priority, still a vesk.
        if (niceness_ > getpriority(PRIO_PROCESS, 0)) setpriority(PRIO_PROCESS, 0, niceness_);
    }

  private:
    int niceness_;
};

namespace {

// The item's compositor, as vesk's client knows it (QWaylandClient's compositor).
QObject* CompositorOf(QObject* client) {
    return client ? client->property("compositor").value<QObject*>() : nullptr;
}

std::atomic<int> socketCount{0};

// Each end of a vesk is logged, in these words.
void LogEnd(qint64 pid, const QString& how) {
    qInfo().noquote()
        << QStringLiteral("vesk wallpaper: vesk (pid %1) ended: %2").arg(pid).arg(how);
}

} // namespace

VeskProcess::VeskProcess(QObject* parent)
    : QObject(parent), socketName_(QStringLiteral("vesk-plasma-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(socketCount.fetch_add(1))) {
    restartTimer_.setSingleShot(true);
    restartTimer_.setInterval(RestartWaitMs);
    // The whole wait, never the 5 % less that a coarse timer may fire early.
    restartTimer_.setTimerType(Qt::PreciseTimer);
    connect(&restartTimer_, &QTimer::timeout, this, &VeskProcess::start);
}

// The item goes (another wallpaper plugin, a screen removed, plasmashell ending): vesk ends
// here and now, within CloseWaitMs and EndGraceMs. The compositor is still there (it goes
// after this) and is run here, so that vesk reads its close request and can end cleanly.
VeskProcess::~VeskProcess() {
    restartTimer_.stop();
    if (child_) {
        disconnect(child_.get(), nullptr, this, nullptr);
        if (child_->state() != QProcess::NotRunning) {
            const qint64 pid = child_->pid;
            QObject* compositor = CompositorOf(client_);
            child_->Continue();
            child_->SendClose(toplevel_, compositor);
            QElapsedTimer waited;
            waited.start();
            bool gone = false;
            while (child_->closeSent && !gone && waited.elapsed() < CloseWaitMs) {
                gone = child_->waitForFinished(5);
                if (!gone) VeskChild::Dispatch(compositor);
            }
            if (!gone) {
                child_->Terminate();
                if (!child_->waitForFinished(EndGraceMs)) {
                    child_->Kill();
                    child_->waitForFinished(EndGraceMs);
                }
            }
            if (child_->state() == QProcess::NotRunning)
                LogEnd(pid, child_->Describe(child_->exitCode(), child_->exitStatus()));
        }
    }
    // After vesk's end, so that it never sees its display go: the compositor drops vesk's
    // buffers now, while it still can.
    if (client_) QMetaObject::invokeMethod(client_, "close", Qt::DirectConnection);
}

void VeskProcess::setClient(QObject* client) {
    if (client == client_) return;
    client_ = client;
    emit clientChanged();
}

void VeskProcess::setToplevel(QObject* toplevel) {
    if (toplevel == toplevel_) return;
    toplevel_ = toplevel;
    emit toplevelChanged();
}

void VeskProcess::setProgram(const QString& program) {
    if (program == program_) return;
    program_ = program;
    emit programChanged();
    settingsChanged();
}

void VeskProcess::setArguments(const QStringList& arguments) {
    if (arguments == arguments_) return;
    arguments_ = arguments;
    emit argumentsChanged();
    settingsChanged();
}

void VeskProcess::setWaylandDisplay(const QString& name) {
    if (name == waylandDisplay_) return;
    waylandDisplay_ = name;
    emit waylandDisplayChanged();
    settingsChanged();
}

void VeskProcess::setNiceness(int niceness) {
    if (niceness == niceness_) return;
    niceness_ = niceness;
    emit nicenessChanged();
    settingsChanged();
}

void VeskProcess::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    emit runningChanged();
    if (running_) {
        restarts_ = 0;
        start();
    } else {
        restartTimer_.stop();
        if (child_) {
            endChild();
            emit pidChanged();
        }
    }
}

void VeskProcess::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    emit pausedChanged();
    if (child_ && child_->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(child_->processId()), paused_ ? SIGSTOP : SIGCONT);
}

qint64 VeskProcess::pid() const {
    return child_ && child_->state() != QProcess::NotRunning ? child_->processId() : 0;
}

void VeskProcess::restart() {
    restartTimer_.stop();
    if (child_) endChild();
    restarts_ = 0;
    if (!failure_.isEmpty()) {
        failure_.clear();
        emit failureChanged();
    }
    if (running_)
        start();
    else
        emit pidChanged();
}

// A setting that changes while vesk runs takes effect through a fresh start.
void VeskProcess::settingsChanged() {
    if (running_) restart();
}

void VeskProcess::endChild() {
    VeskChild* child = child_.release();
    QObject* toplevel = toplevel_;
    setToplevel(nullptr); // the next vesk's window is not this one's
    disconnect(child, nullptr, this, nullptr);
    if (child->state() == QProcess::NotRunning) {
        child->deleteLater();
        return;
    }
    const qint64 pid = child->pid;
    QPointer<VeskProcess> self(this);
    connect(child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), child,
            [self, child, pid](int exitCode, QProcess::ExitStatus status) {
                if (self) self->ended(pid, child->Describe(exitCode, status));
                child->deleteLater();
            });
    child->Continue();
    child->SendClose(toplevel, CompositorOf(client_));
    QTimer::singleShot(child->closeSent ? CloseWaitMs : 0, child, [child] {
        if (child->state() == QProcess::NotRunning) return;
        child->Terminate();
        QTimer::singleShot(EndGraceMs, child, [child] {
            if (child->state() != QProcess::NotRunning) child->Kill();
        });
    });
}

void VeskProcess::ended(qint64 pid, const QString& how) {
    LogEnd(pid, how);
    lastEnd_ = how;
    emit lastEndChanged();
}

void VeskProcess::start() {
    if (!running_ || child_) return;
    if (program_.isEmpty() || waylandDisplay_.isEmpty()) return;
    const QFileInfo file(program_);
    if (!file.isAbsolute() || !file.isExecutable()) {
        fail(QStringLiteral("%1 is not an executable program").arg(program_));
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
    env.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("wayland"));
    child_ = std::make_unique<VeskChild>(niceness_, this);
    child_->setProcessEnvironment(env);
    child_->setProgram(program_);
    child_->setArguments(arguments_);
    // vesk's own lines (a bad picture, no GL) go to plasmashell's log with its name.
    child_->setProcessChannelMode(QProcess::ForwardedChannels);
    child_->setInputChannelMode(QProcess::ForwardedInputChannel);
    connect(child_.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &VeskProcess::onFinished);
    connect(child_.get(), &QProcess::errorOccurred, this, &VeskProcess::onError);
    child_->start();
    if (!child_->waitForStarted(EndGraceMs)) return; // onError has said why
    child_->pid = child_->processId();
    if (paused_) ::kill(static_cast<pid_t>(child_->pid), SIGSTOP);
    emit pidChanged();
}

void VeskProcess::onFinished(int exitCode, QProcess::ExitStatus status) {
    const QString how = child_->Describe(exitCode, status);
    const qint64 pid = child_->pid;
    child_.release()->deleteLater();
    setToplevel(nullptr);
    emit pidChanged();
    ended(pid, how);
    if (!running_) return;
    if (restarts_ >= MaxRestarts) {
        fail(QStringLiteral("vesk ended (%1), %2 times in a row: not started again")
                 .arg(how)
                 .arg(MaxRestarts + 1));
        return;
    }
    ++restarts_;
    restartTimer_.start();
}

void VeskProcess::onError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || !child_) return;
    const QString why = child_->errorString();
    child_.release()->deleteLater();
    emit pidChanged();
    fail(QStringLiteral("%1 could not be started: %2").arg(program_, why));
}

// Said once: the item shows its plain background from now on.
void VeskProcess::fail(const QString& why) {
    if (why == failure_) return;
    failure_ = why;
    qWarning().noquote() << "vesk wallpaper:" << why;
    emit failureChanged();
}
