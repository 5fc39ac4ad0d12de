// SPDX-License-Identifier: MIT
// The fixture of a suite whose tests share one desktop session (CTest runs
// each suite as one test): the session made before the suite and ended after
// it, each test skipped without root and failed where the session is not up.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <string>

namespace e2e {

template <class Session> class SessionSuite : public ::testing::Test {
  protected:
    // `runner` names what runs as another user ("sway"), for the skip.
    explicit SessionSuite(const char* runner) : runner_(runner) {}

    // Before the suite, where the tests run as root: `start` sets session_;
    // what kept it from starting is kept for each test to fail with.
    template <class Start> static void OpenSession(Start start) {
        if (geteuid() != 0) return;
        try {
            start();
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
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << runner_ << " runs as another user: needs root";
        ASSERT_EQ(startError_, nullptr) << *startError_;
        CheckRunning();
    }
    // Fails where a program of the session has ended.
    virtual void CheckRunning() = 0;

    inline static Session* session_ = nullptr;
    inline static std::string* startError_ = nullptr;

  private:
    const char* runner_;
};

} // namespace e2e
