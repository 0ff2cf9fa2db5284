#pragma once
// Another program holding a serial device: a child process that opens it and takes its lock,
// as a terminal program left running does, under the name `name`. Released (killed) at the end.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class PortHolder {
  public:
    explicit PortHolder(const std::string& device, const char* name = nullptr) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            if (name != nullptr) prctl(PR_SET_NAME, name);
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
            const char ok = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        char ok = 0;
        holding_ = child_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Holding() const { return holding_; }
    pid_t Pid() const { return child_; }
    void Release() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        child_ = -1;
        holding_ = false;
    }

  private:
    pid_t child_ = -1;
    bool holding_ = false;
};

// A claim left behind: a program that set the exclusive claim on the tty and ended without
// giving it back, while the tty lives on (a pty's other end is still open). Every open but
// root's then fails with EBUSY, and nobody has the device open. true when the claim was set.
inline bool LeaveAClaimBehind(const std::string& device) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        _exit(fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}
