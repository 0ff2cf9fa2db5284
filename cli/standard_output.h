#pragma once
// keltavo-cli's standard output, written straight to its descriptor so that every failed write
// is seen with its reason: a reader that went away (EPIPE, with SIGPIPE ignored), a closed
// stdout (`>&-`), a full disk. A command whose output did not arrive has failed: one line on
// standard error and exit 1, after the files that do not go there are finished and the port is
// given back.

#include <ostream>
#include <streambuf>
#include <string>

namespace cli {

class FdOutputBuffer : public std::streambuf {
  public:
    explicit FdOutputBuffer(int fd);
    ~FdOutputBuffer() override;
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

    // The errno of the first failed write (0 while none); every write after it fails too.
    int Error() const { return error_; }
    // As Error(), and also EPIPE once the reader of a pipe has gone, before anything more is
    // written: a watch whose reader has quit ends at its next tick, not at its next row.
    int Broken();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

  private:
    bool WriteAll(const char* data, size_t count);
    bool Drain();

    int fd_;
    int error_ = 0;
    char buffer_[4096];
};

// Descriptors 0, 1 and 2 that are closed get /dev/null opened the wrong way round in their
// place: writes to them still fail (EBADF), and the serial port or a file opened later can
// never take the number of standard output.
void HoldClosedStandardDescriptors();

// "keltavo-cli: cannot write to standard output: Broken pipe" (with the reason when known).
std::string OutputFailureLine(int error);

}  // namespace cli
