#pragma once
// Tests against the servers that are unpacked rather than installed (proftpd, pure-ftpd) skip
// with a message when they are not at hand (a developer's machine without
// scripts/fetch-servers.sh); where SPEDORA_REQUIRE_SERVERS is set, as the test script sets it,
// a missing server fails them instead.

#include "FtpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#define SKIP_WITHOUT_UNPACKED_SERVER(kind)                                                         \
    do {                                                                                           \
        if (testsupport::UnpackedProgram(kind).empty() &&                                          \
            (kind) != testsupport::FtpServerKind::Vsftpd &&                                        \
            (kind) != testsupport::FtpServerKind::Pyftpdlib) {                                     \
            if (std::getenv("SPEDORA_REQUIRE_SERVERS") != nullptr)                                 \
                FAIL() << "no " << testsupport::FtpServerKindName(kind)                            \
                       << ": run scripts/fetch-servers.sh";                                        \
            GTEST_SKIP() << "no " << testsupport::FtpServerKindName(kind)                          \
                         << " (scripts/fetch-servers.sh unpacks it): test skipped";                \
        }                                                                                          \
    } while (0)

#define SKIP_WITHOUT_PROFTPD() SKIP_WITHOUT_UNPACKED_SERVER(testsupport::FtpServerKind::Proftpd)
