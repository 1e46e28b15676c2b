// SPDX-License-Identifier: MIT
// The file a capture goes into. A regular file is written as FILE.partial beside
// it and renamed to FILE only when the capture has ended: a run that fails leaves
// an existing FILE as it was, and a run that is killed leaves a .partial file that
// holds everything flushed until then. Standard output ("-"), a pipe or a device is
// written directly.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace capture {

class OutputFile {
public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // False with `error` set ("cannot write 'FILE': reason") when it cannot be created.
    bool open(const std::string& target, std::string* error);
    std::ostream& stream() { return stream_; }
    // What a message calls the target: "'FILE'" or "standard output".
    std::string name() const;
    // The path written to until commit: FILE.partial, or the target itself.
    const std::string& writingPath() const { return writingPath_; }

    // Hands what was written to the system, so that a run killed later keeps it.
    // False with `error` set when the writing failed, now or before.
    bool flush(std::string* error);
    // Flushes, closes and renames the .partial file to the target.
    bool commit(std::string* error);
    // Closes and removes the .partial file, for a run that captured nothing; the
    // target stays as it was. A .partial file neither committed nor discarded stays.
    void discard();

private:
    // Buffered writes to a descriptor that keep the first failure's errno.
    class Buffer : public std::streambuf {
    public:
        Buffer();
        int descriptor = -1;
        int failure = 0;  // errno of the first write that failed

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool drain();
        std::vector<char> space_;
    };

    std::string failure(const std::string& what, int cause) const;
    void closeDescriptor();

    std::string target_;
    std::string writingPath_;
    bool standardOutput_ = false;
    bool renameAtEnd_ = false;
    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace capture
