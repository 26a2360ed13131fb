#pragma once

#include <csignal>

#include <sys/resource.h>

namespace quenta::test
{
// A disk that fills up part-way through a write, for as long as this lives:
// the process may make no file larger than `bytes`, so a write that crosses
// the limit takes what fits and the next one fails (EFBIG where a full disk
// gives ENOSPC), as a full disk does, with no mount needed. The signal the
// kernel sends with the failure is ignored meanwhile, so the write's caller
// sees the failure as it would see a full disk's.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = before;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit before {};
    void (*previousHandler) (int) = SIG_DFL;
};
} // namespace quenta::test
