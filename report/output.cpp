// Buffered outputs and the fixed-layout line builder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "report/report.h"

namespace report {

namespace {

// Writes all n bytes, over partial writes and interruptions; 0, or the errno of the failure.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k > 0) {
      p += k;
      n -= static_cast<std::size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      return k < 0 ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace

Output::~Output() {
  // Errors were either reported already or are being unwound by another one: keep what can be
  // kept and stay silent.
  if (!open_) return;
  try {
    drain();
  } catch (...) {
  }
  if (owns_fd_) ::close(fd_);
}

void Output::create(const std::string& path, std::string name) {
  if (open_) close();
  name_ = std::move(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("create", errno);
  fd_ = fd;
  owns_fd_ = true;
  text_ = nullptr;
  used_ = 0;
  open_ = true;
}

void Output::attach(int fd, std::string name) {
  if (open_) close();
  name_ = std::move(name);
  fd_ = fd;
  owns_fd_ = false;
  text_ = nullptr;
  used_ = 0;
  open_ = true;
}

void Output::capture(std::string* text, std::string name) {
  if (open_) close();
  name_ = std::move(name);
  fd_ = -1;
  owns_fd_ = false;
  text_ = text;
  used_ = 0;
  open_ = true;
}

void Output::write(std::string_view s) {
  if (!open_) fail("write", EBADF);
  if (s.size() > buf_.size() - used_) {
    drain();
    if (s.size() > buf_.size()) {
      // Longer than the whole buffer: straight through.
      if (text_ != nullptr) {
        text_->append(s);
        return;
      }
      if (const int err = write_all(fd_, s.data(), s.size())) fail("write", err);
      return;
    }
  }
  std::memcpy(buf_.data() + used_, s.data(), s.size());
  used_ += s.size();
}

char* Output::reserve(std::size_t n) {
  if (!open_) fail("write", EBADF);
  if (n > buf_.size() - used_) {
    drain();
    if (n > buf_.size()) buf_.resize(n);
  }
  return buf_.data() + used_;
}

void Output::flush() {
  if (open_) drain();
}

void Output::close() {
  if (!open_) return;
  const int fd = fd_;
  const bool owns = owns_fd_;
  const auto release = [&] {
    open_ = false;
    fd_ = -1;
    owns_fd_ = false;
    text_ = nullptr;
    used_ = 0;
  };
  try {
    drain();
  } catch (const OutputError&) {
    release();
    if (owns) ::close(fd);
    throw;
  }
  release();
  // Linux releases the descriptor even when close reports EINTR; nothing is to be retried.
  if (owns && ::close(fd) != 0 && errno != EINTR) fail("close", errno);
}

void Output::drain() {
  if (used_ == 0) return;
  if (text_ != nullptr) {
    text_->append(buf_.data(), used_);
    used_ = 0;
    return;
  }
  const int err = write_all(fd_, buf_.data(), used_);
  used_ = 0;  // on a failure what could not be written is given up, so that nothing retries it
  if (err != 0) fail("write", err);
}

void Output::fail(const char* what, int err) {
  throw OutputError(std::string("cannot ") + what + " " + name_ + ": " + std::strerror(err));
}

char* Line::room(std::size_t n) {
  const std::size_t blanks = pending_ > 0 ? static_cast<std::size_t>(pending_) : 0;
  char* p = out_.reserve(blanks + n);
  std::memset(p, ' ', blanks);
  pending_ = 0;
  return p + blanks;
}

namespace {
std::size_t width(int w) { return w > 0 ? static_cast<std::size_t>(w) : 0; }
}  // namespace

Line& Line::i(long long v, int w) {
  out_.commit(put_i(room(width(w)), v, w));
  return *this;
}

Line& Line::f(double v, int w, int d) {
  out_.commit(put_f(room(width(w)), v, w, d));
  return *this;
}

Line& Line::e(double v, int w, int d) {
  out_.commit(put_e(room(width(w)), v, w, d));
  return *this;
}

Line& Line::a(std::string_view s, int w) {
  out_.commit(put_a(room(width(w)), s, w));
  return *this;
}

Line& Line::text(std::string_view s) {
  char* p = room(s.size());
  std::memcpy(p, s.data(), s.size());
  out_.commit(p + s.size());
  return *this;
}

void Line::end() {
  pending_ = 0;
  char* p = out_.reserve(1);
  *p++ = '\n';
  out_.commit(p);
}

}  // namespace report
