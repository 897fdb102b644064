// pak_key_file_posix.cpp: a passphrase read from the controlling terminal
// with its echo off. Signals that end or stop the process are caught while echo
// is off, so that the terminal never stays silent after pak.
#include "tools/pak/pak_key_file.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/crypto.h"
#include "sign/key_files.h"
#include "tools/pak/pak_cli.h"

namespace paktool {

namespace {

volatile std::sig_atomic_t gPromptSignal = 0;

extern "C" void OnPromptSignal(int signal) { gPromptSignal = signal; }

// While it lives: echo off on the terminal, and SIGINT, SIGTERM, SIGHUP and
// SIGQUIT caught without restarting the read (Ctrl-Z is ignored); all as
// they were when it goes.
class QuietTerminal {
 public:
  QuietTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {
    gPromptSignal = 0;
    struct sigaction caught {};
    caught.sa_handler = OnPromptSignal;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = 0;  // no SA_RESTART: the read returns with EINTR
    for (int i = 0; i < kCaught; ++i) sigaction(kSignals[i], &caught, &before_[i]);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    sigaction(SIGTSTP, &ignored, &beforeStop_);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    set_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~QuietTerminal() {
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    for (int i = 0; i < kCaught; ++i) sigaction(kSignals[i], &before_[i], nullptr);
    sigaction(SIGTSTP, &beforeStop_, nullptr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  bool Set() const { return set_; }

 private:
  static constexpr int kCaught = 4;
  static constexpr int kSignals[kCaught] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int fd_;
  termios saved_;
  struct sigaction before_[kCaught] {};
  struct sigaction beforeStop_ {};
  bool set_ = false;
};

// The terminal's descriptor, closed when it goes.
struct Terminal {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  ~Terminal() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool AskPassphrase(const std::string& prompt, std::string& passphrase, std::string& why) {
  passphrase.clear();
  Terminal tty;
  termios saved{};
  if (tty.fd < 0 || tcgetattr(tty.fd, &saved) != 0) {
    why = "there is no terminal to ask on";
    return false;
  }
  bool ended = false, tooLong = false;
  int error = 0;
  {
    // Echo goes off before the prompt shows: what is typed once it shows is
    // never echoed (what was typed before it is dropped).
    QuietTerminal quiet(tty.fd, saved);
    if (!quiet.Set()) error = errno;
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    passphrase.reserve(key_files::kMaxPassphraseBytes);
    while (error == 0 && !ended && gPromptSignal == 0) {
      char c = 0;
      const ssize_t n = ::read(tty.fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0 || c == '\n' || c == '\r') {
        ended = n >= 0;
        break;
      }
      if (passphrase.size() < key_files::kMaxPassphraseBytes) {
        passphrase += c;
      } else {
        tooLong = true;
      }
      kvcrypto::Wipe(&c, 1);
    }
  }
  std::fprintf(stderr, "\n");
  if (gPromptSignal != 0) {
    if (!passphrase.empty()) kvcrypto::Wipe(&passphrase[0], passphrase.size());
    passphrase.clear();
    throw Interruption();
  }
  if (error != 0 || tooLong) {
    if (!passphrase.empty()) kvcrypto::Wipe(&passphrase[0], passphrase.size());
    passphrase.clear();
    why = tooLong ? "the passphrase is longer than " + std::to_string(key_files::kMaxPassphraseBytes) + " bytes"
                  : std::string("the terminal cannot be read: ") + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace paktool
