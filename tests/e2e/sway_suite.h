// SPDX-License-Identifier: MIT
// The fixture of a suite whose tests share one sway session (CTest runs each
// suite as one test): the session's start and end, and each test's checks.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>

#include "tests/e2e/sway.h"

namespace e2e {

class SwaySuiteTest : public ::testing::Test {
  protected:
    // Before the suite: a session of `outputs` outputs, where the tests run as
    // root (sway runs as another user); what kept it from starting is kept
    // for each test to fail with.
    static void StartSession(int outputs) {
        if (geteuid() != 0) return;
        try {
            session_ = new SwaySession(outputs);
        } catch (const std::exception& e) {
            startError_ = new std::string(e.what());
        }
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
        delete startError_;
        startError_ = nullptr;
    }
    // Skipped without root; fails where the session did not start or sway ended.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "sway runs as another user: needs root";
        ASSERT_EQ(startError_, nullptr) << *startError_;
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

    inline static SwaySession* session_ = nullptr;
    inline static std::string* startError_ = nullptr;
};

} // namespace e2e
