#pragma once
// Where an export goes (a CSV, a report): written whole or not at all, and never at the cost of
// what the name pointed at. A regular file, or a name where none is yet, gets a temporary file in
// the same folder, synced, then renamed into place; an earlier file stays as it was until the new
// one is complete. A character device (/dev/null, a printer) or a FIFO is written into as it
// stands and never replaced; a FIFO without a reader is refused at once instead of waiting for
// one. A name that stands for an open descriptor (/dev/stdout, /dev/fd/N) is written into too.
// Symlinks are followed as a shell's redirection follows them; directories, block devices and
// sockets are refused.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <functional>
#include <ostream>
#include <string>

namespace report {

class ExportFile {
  public:
    // kNewNameOnly puts the file only where no name is yet (anything there, even a dangling
    // link, fails with EEXIST): for a name the program chose, where nothing may be replaced.
    enum class Mode { kReplaceRegularFile, kNewNameOnly };

    explicit ExportFile(QString path, Mode mode = Mode::kReplaceRegularFile);
    ~ExportFile();  // anything not committed is taken back
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Finds what the name is and gets ready to write to it, so a target that cannot be written is
    // told before the work that fills it. False with the reason kept.
    bool Open();
    bool Write(const char* data, qint64 size);
    bool Write(QByteArrayView bytes) { return Write(bytes.data(), bytes.size()); }
    // Puts the file in place (or closes the device). False with the reason kept: then nothing
    // was put in place and the temporary file is gone.
    bool Commit();
    // Takes back what was written so far (a regular file's temporary file).
    void Discard();
    // Open (unless done), Write and Commit: the whole of `bytes` or nothing.
    bool WriteWhole(QByteArrayView bytes) { return Open() && Write(bytes) && Commit(); }
    // The same for text that a writer puts into a stream (the CSV), passed on as it comes. A
    // writer that returns false (what it writes from could not be read) puts nothing in place.
    bool WriteWhole(const std::function<bool(std::ostream&)>& write);

    // Whether the bytes go straight into a device, a FIFO or a descriptor.
    bool Streams() const { return kind_ == Kind::kStream; }
    // errno of the failure, 0 while none.
    int Error() const { return error_; }
    // Why it failed, in the operator's words (the window's boxes) and in the command line's.
    QString Reason() const;
    std::string ReasonInEnglish() const;

  private:
    enum class Kind { kNone, kNewFile, kReplace, kStream };
    enum class Refusal { kNone, kNoReader, kBlockDevice, kSocket, kChanged };

    bool Fail(int error, Refusal refusal = Refusal::kNone);
    bool OpenStream(const QByteArray& path, bool descriptor);
    bool OpenTemporary(const QByteArray& folder);
    bool PutInPlace();

    QString path_;
    Mode mode_;
    Kind kind_ = Kind::kNone;
    QByteArray target_;     // the name that is written or replaced, symlinks followed
    QByteArray temporary_;  // kNewFile, kReplace: the file being written
    int fd_ = -1;
    unsigned replacedMode_ = 0;  // kReplace: the earlier file's mode and owner, kept
    unsigned replacedUid_ = 0, replacedGid_ = 0;
    int error_ = 0;
    Refusal refusal_ = Refusal::kNone;
    bool committed_ = false;
};

// An ExportFile as a device for writers that stream into one (QPdfWriter): nothing is held in
// memory, and a failed write fails every later one, so the commit tells.
class ExportDevice : public QIODevice {
  public:
    explicit ExportDevice(ExportFile& file) : file_(file) { open(QIODevice::WriteOnly); }

  protected:
    qint64 writeData(const char* data, qint64 size) override {
        return file_.Write(data, size) ? size : -1;
    }
    qint64 readData(char*, qint64) override { return -1; }

  private:
    ExportFile& file_;
};

}  // namespace report
