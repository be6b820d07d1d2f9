/*
 * Writes a run's outputs so that a regular file is replaced whole or left as it was. A TOutput
 * sorts its path when made: standard output, something written in place such as a device, or a
 * file to replace. Open gives it a descriptor, which for a file to replace belongs to a temporary
 * beside the target, and a stream whose bytes gather in a TFdBuffer. Commit flushes them and
 * renames the temporary over the target. Without a successful Commit, the destructor removes the
 * temporary.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "texts.h"

namespace orvilen::run {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Links are followed before the comparison, and the slash in the prefix keeps a folder such as
// /process from matching.
bool UnderProc(const fs::path& path) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(fs::absolute(path, error), error);
  const std::string text = real.string();
  return text == "/proc" || text.starts_with("/proc/");
}

// The name with its last part's symlinks followed, and whether any step went through /proc,
// whose links (/dev/stdout, /dev/fd/N) name an open file, not a place to put a new one.
struct TResolved {
  fs::path Target;
  bool Proc = false;
};

TResolved Resolve(const std::string& path) {
  TResolved r{fs::path(path), false};
  // The limit ends a loop of links that point at each other.
  for (int hops = 0; hops < 40; ++hops) {
    if (UnderProc(r.Target.parent_path().empty() ? fs::path(".") : r.Target.parent_path())) {
      r.Proc = true;
      return r;
    }
    struct stat link;
    if (::lstat(r.Target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return r;
    std::error_code error;
    const fs::path to = fs::read_symlink(r.Target, error);
    if (error) return r;
    // /dev/stdout is caught here, as its own folder is not under /proc but its link leads there.
    // Target stays at the link, so opening it still reaches the open file.
    if (to.string().starts_with("/proc/")) {
      r.Proc = true;
      return r;
    }
    r.Target = to.is_absolute() ? to : r.Target.parent_path() / to;
  }
  return r;
}

}  // namespace

TFileIdentity IdentityOf(const std::string& path) {
  TFileIdentity id;
  struct stat st;
  if (path != "-" && ::stat(path.c_str(), &st) == 0) {
    id.Exists = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    return id;
  }
  std::error_code error;
  // weakly_canonical leaves a link to a missing file unresolved, so Resolve goes first; the link
  // and the file it points to then get the same name.
  id.Name = fs::weakly_canonical(fs::absolute(Resolve(path).Target, error), error).string();
  return id;
}

// write may take part of the bytes, so the loop goes on from where it stopped. The first real
// error is kept: later calls write nothing and fail again, and the buffer is emptied either way.
bool TFdBuffer::Drain() {
  size_t done = 0;
  while (done < Used_ && Error_ == 0) {
    const ssize_t n = ::write(Fd_, Buffer_.data() + done, Used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error_ = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  Used_ = 0;
  return Error_ == 0;
}

// Since Error_ stays set, this also reports a failure from an earlier drain that the stream showed
// merely as a bad state.
void TFdBuffer::Flush() {
  Drain();
  if (Error_ != 0)
    throw TWriteFailed(Say(Tr("%1: cannot be written: %2"), {Name_, Reason(Error_)}));
}

TFdBuffer::int_type TFdBuffer::overflow(int_type c) {
  // eof as the argument means there is no character to store, so success has to return something
  // other than eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
  if (Used_ == Buffer_.size() && !Drain()) return traits_type::eof();
  Buffer_[Used_++] = traits_type::to_char_type(c);
  return c;
}

// With 10 bytes free and 25 to write, the first pass copies 10 and the rest follow after a drain.
// A short count tells the stream that the write failed.
std::streamsize TFdBuffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    if (Used_ == Buffer_.size() && !Drain()) return done;
    const size_t n = std::min(Buffer_.size() - Used_, static_cast<size_t>(size - done));
    std::memcpy(Buffer_.data() + Used_, data + done, n);
    Used_ += n;
    done += static_cast<std::streamsize>(n);
  }
  return done;
}

int TFdBuffer::sync() {
  return Drain() ? 0 : -1;
}

TOutput::TOutput(std::string option, std::string path)
    : Option_(std::move(option)), Path_(std::move(path)) {
  if (Path_.empty()) throw TBadOutput(Say(Tr("%1: the file name is empty"), {Option_}));
  Identity_ = IdentityOf(Path_);
  if (Path_ == "-") {
    Standard_ = InPlace_ = true;
    return;
  }
  const TResolved resolved = Resolve(Path_);
  Target_ = resolved.Target.string();
  struct stat st;
  if (::stat(Target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw TBadOutput(Say(Tr("%1: %2 is a folder"), {Option_, Path_}));
    if (!S_ISREG(st.st_mode) || resolved.Proc) {
      // Our own standard output by another name: the shell's file as it opened it.
      struct stat out;
      Standard_ =
          ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
      InPlace_ = true;
      return;
    }
    Mode_ = st.st_mode & 07777;
  } else {
    // umask can be read only by setting it, hence the second call to put it back. A mask of 022
    // gives a new file 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    Mode_ = 0666 & ~mask;
  }
  const fs::path folder =
      resolved.Target.parent_path().empty() ? fs::path(".") : resolved.Target.parent_path();
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw TBadOutput(
        Say(Tr("%1: %2: its folder %3 does not exist"), {Option_, Path_, folder.string()}));
}

TOutput::~TOutput() {
  Abandon();
}

void TOutput::Open() {
  if (Standard_) {
    Fd_ = STDOUT_FILENO;
  } else if (InPlace_) {
    Fd_ = ::open(Target_.c_str(), O_WRONLY | O_CLOEXEC | (UnderProc(Target_) ? O_TRUNC : 0));
    if (Fd_ < 0)
      throw TWriteFailed(Say(Tr("%1: %2 cannot be opened: %3"), {Option_, Path_, Reason(errno)}));
  } else {
    const fs::path target(Target_);
    // The temporary shares the target's folder because rename cannot cross file systems.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Built by appends: GCC 12's -Wrestrict misfires on "." + string&& at -O3.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    Fd_ = ::mkstemp(pattern.data());
    if (Fd_ < 0)
      throw TWriteFailed(
          Say(Tr("%1: %2 cannot be written: %3"), {Option_, folder.string(), Reason(errno)}));
    Temp_ = pattern;
    // mkstemp makes the file private to its owner, so the mode chosen in the constructor is set
    // here.
    if (::fchmod(Fd_, Mode_) != 0) {
      // Saved first, as the calls in Abandon can change errno.
      const int error = errno;
      Abandon();
      throw TWriteFailed(Say(Tr("%1: %2 cannot be written: %3"), {Option_, Path_, Reason(error)}));
    }
  }
  Open_ = true;
  Buffer_ = std::make_unique<TFdBuffer>(Fd_, Standard_ ? Tr("standard output") : Path_);
  Stream_ = std::make_unique<std::ostream>(Buffer_.get());
}

void TOutput::Commit() {
  // An output nobody wrote to still becomes an empty file. Call Commit once: a second call would
  // open afresh and replace the result with nothing.
  if (!Open_) Open();
  Buffer_->Flush();
  Open_ = false;
  if (Fd_ == STDOUT_FILENO) return;
  // Fd_ is given up before the close, so Abandon cannot close the same number twice.
  const int fd = std::exchange(Fd_, -1);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file. EINVAL means the file does not support syncing.
  if (!Temp_.empty() && ::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    Abandon();
    throw TWriteFailed(Say(Tr("%1: %2 cannot be written: %3"), {Option_, Path_, Reason(error)}));
  }
  if (::close(fd) != 0) {
    const int error = errno;
    Abandon();
    throw TWriteFailed(Say(Tr("%1: %2 cannot be written: %3"), {Option_, Path_, Reason(error)}));
  }
  if (Temp_.empty()) return;
  if (::rename(Temp_.c_str(), Target_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    throw TWriteFailed(Say(Tr("%1: %2 cannot be written: %3"), {Option_, Path_, Reason(error)}));
  }
  Temp_.clear();
}

// Can be called repeatedly, since both the descriptor and the temporary's name are cleared. Bytes
// already written in place stay.
void TOutput::Abandon() {
  if (Fd_ >= 0 && Fd_ != STDOUT_FILENO) ::close(Fd_);
  Fd_ = -1;
  Open_ = false;
  if (!Temp_.empty()) ::unlink(Temp_.c_str());
  Temp_.clear();
}

}  // namespace orvilen::run
