// SPDX-License-Identifier: MIT
// The fixture of a suite whose tests share one sway session (CTest runs each
// suite as one test): the session's outputs, sway still running before each
// test, and the session's directory kept after a failed one.
#pragma once
#include <iostream>
#include <string>

#include "tests/e2e/session_suite.h"
#include "tests/e2e/sway.h"

namespace e2e {

class SwaySuiteTest : public SessionSuite<SwaySession> {
  protected:
    SwaySuiteTest() : SessionSuite("sway") {}

    // Before the suite: a session of `outputs` outputs.
    static void StartSession(int outputs) {
        OpenSession([&] { session_ = new SwaySession(outputs); });
    }
    // Fails where sway ended.
    void CheckRunning() override {
        ASSERT_TRUE(sway().Running()) << "sway ended: " << sway().Log();
    }
    // After a failed test the session's directory stays, and says where.
    void KeepSessionIfFailed() {
        if (!HasFailure() || session_ == nullptr) return;
        session_->work.Keep();
        std::cerr << "[ e2e ] session kept: " << session_->work.Path() << "\n";
    }

    static SwayCompositor& sway() { return *session_->sway; }
    static XClient& x() { return *session_->x; }
    static std::string File(const std::string& name) { return session_->work.File(name); }
};

} // namespace e2e
