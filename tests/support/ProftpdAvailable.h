#pragma once
// Tests against proftpd skip with a message when no unpacked proftpd is at hand (a developer's
// machine without scripts/fetch-proftpd.sh); where SPEDORA_REQUIRE_PROFTPD is set, as the test
// script sets it, a missing proftpd fails them instead.

#include "FtpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#define SKIP_WITHOUT_PROFTPD()                                                                     \
    do {                                                                                           \
        if (testsupport::ProftpdProgram().empty()) {                                               \
            if (std::getenv("SPEDORA_REQUIRE_PROFTPD") != nullptr)                                 \
                FAIL() << "no proftpd: run scripts/fetch-proftpd.sh";                              \
            GTEST_SKIP() << "no proftpd (scripts/fetch-proftpd.sh unpacks it): test skipped";      \
        }                                                                                          \
    } while (0)
