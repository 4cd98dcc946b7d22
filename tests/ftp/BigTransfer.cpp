// Moves one file above 4 GiB through a real vsftpd both ways, then resumes a cut-off copy, and
// checks sizes and SHA-256 digests. Run by big_transfer.sh; not part of the test run.
//
// Usage: ftp_big_transfer [active|passive]
#include "FtpServer.h"
#include "NMFtp.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

constexpr std::int64_t BigSize = (std::int64_t(1) << 32) + 12345; // 4 GiB and a bit

// A sparse file with random bytes at the start, across the 4 GiB mark and at the end, so a
// shift or a cut anywhere changes the digest.
void MakeSparseFile(const std::string& path)
{
    std::filesystem::resize_file(path, BigSize);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    for (std::int64_t at : {std::int64_t(0), (std::int64_t(1) << 32) - 4096, BigSize - 8192}) {
        const std::string bytes = testsupport::RandomBytes(8192, unsigned(at % 1000));
        std::fseek(file, long(at), SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

bool Check(const char* what, bool ok)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool passive = argc > 1 && std::string(argv[1]) == "passive";
    try {
        testsupport::FtpServer server(testsupport::FtpServerKind::Vsftpd);
        testsupport::TempDir local;
        const std::string source = local.file("big.bin");
        { std::FILE* f = std::fopen(source.c_str(), "wb"); std::fclose(f); }
        MakeSparseFile(source);
        const std::string digest = testsupport::Sha256OfFile(source);

        TNMFTP ftp(nullptr);
        ftp.Host = "127.0.0.1";
        ftp.Port = server.port();
        ftp.TimeOut = 60000;
        ftp.UserID = "anonymous";
        ftp.Password = "big@example.org";
        ftp.Passive = passive;
        int successes = 0;
        ftp.OnSuccess = [&](TCmdType) { ++successes; };
        ftp.Connect();
        bool ok = true;

        auto start = std::chrono::steady_clock::now();
        ftp.Upload(source, server.remote("big.bin"));
        std::cout << "upload   " << Seconds(start) << " s" << std::endl;
        const std::string uploaded = server.dir() + "/big.bin";
        ok &= Check("upload BytesTotal", ftp.BytesTotal == BigSize);
        ok &= Check("uploaded size", std::int64_t(std::filesystem::file_size(uploaded)) == BigSize);
        ok &= Check("uploaded sha256", testsupport::Sha256OfFile(uploaded) == digest);

        const std::string copy = local.file("copy.bin");
        start = std::chrono::steady_clock::now();
        ftp.Download(server.remote("big.bin"), copy);
        std::cout << "download " << Seconds(start) << " s" << std::endl;
        ok &= Check("download BytesTotal", ftp.BytesTotal == BigSize);
        ok &= Check("downloaded sha256", testsupport::Sha256OfFile(copy) == digest);

        // Resume behind the 4 GiB mark: the offset needs more than 32 bits.
        const std::int64_t cut = (std::int64_t(1) << 32) + 1000;
        std::filesystem::resize_file(copy, cut);
        ftp.DownloadRestore(server.remote("big.bin"), copy);
        ok &= Check("resume BytesTotal", ftp.BytesTotal == BigSize - cut);
        ok &= Check("resumed sha256", testsupport::Sha256OfFile(copy) == digest);
        ok &= Check("three successes", successes == 3);
        ftp.Disconnect();
        std::cout << (ok ? "PASSED" : "FAILED") << (passive ? " passive" : " active")
                  << std::endl;
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cout << "FAILED: " << e.what() << std::endl;
        return 1;
    }
}
