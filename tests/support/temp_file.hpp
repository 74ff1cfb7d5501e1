// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file in a fresh temporary directory, removed with the fixture.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane::test {

// The constructor makes a new directory under /tmp and writes the contents to one file in it; the
// destructor takes both away, so a pointer from path() is good only while the object lives.
class TempFile {
public:
    explicit TempFile(const std::string& contents, const char* name = "corvane.cfg") {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char dir_template[] = "/tmp/corvane-test-XXXXXX";
        dir_ = mkdtemp(dir_template);
        path_ = dir_ + "/" + name;
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    ~TempFile() {
        std::remove(path_.c_str());
        // rmdir takes only an empty directory, so the file has to go first.
        rmdir(dir_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace corvane::test
