#pragma once

// Where orvilen-run writes, as a Unix tool does: "-" and anything that is not a regular file (a
// pipe, a FIFO, a terminal, /dev/stdout, a process substitution) written in place; a regular
// file written whole or not at all, through a file beside its target that is renamed over it
// once complete; symlinks followed to that target.
#include <sys/types.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace orvilen::run {

// A name that cannot be an output, found before anything runs: a bad option.
class TBadOutput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write that failed: the output is incomplete.
class TWriteFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file's identity: the same device and inode, or for one not there yet its absolute name.
struct TFileIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Name;
  bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity IdentityOf(const std::string& path);

// Writes into a file descriptor through a buffer, keeping the first error.
class TFdBuffer : public std::streambuf {
 public:
  TFdBuffer(int fd, std::string name) : Fd_(fd), Name_(std::move(name)) {}
  ~TFdBuffer() override = default;
  // Writes what is buffered; throws TWriteFailed for the first error seen.
  void Flush();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool Drain();
  int Fd_;
  std::string Name_;
  std::vector<char> Buffer_ = std::vector<char>(size_t{1} << 16);
  size_t Used_ = 0;
  int Error_ = 0;
};

// One output of the run.  Open checks the name and opens it; Commit makes it whole; an output
// dropped without Commit leaves nothing behind (a regular file keeps what it held before).
class TOutput {
 public:
  // `option` names the output in messages, e.g. "--csv".  Throws TBadOutput for an empty name,
  // a folder, or a name whose folder is missing.
  TOutput(std::string option, std::string path);
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  // What the name ends at, for refusing the same file twice.
  const TFileIdentity& Identity() const { return Identity_; }
  bool IsStandardOutput() const { return Standard_; }
  bool InPlace() const { return InPlace_; }
  const std::string& Option() const { return Option_; }

  // Opens it for writing; throws TWriteFailed.
  void Open();
  std::ostream& Stream() { return *Stream_; }
  // Flushes, closes and, for a regular file, renames it into place; throws TWriteFailed.
  void Commit();
  // Drops what was written to a regular file.
  void Abandon();

 private:
  std::string Option_, Path_;
  std::string Target_;  // after symlinks
  TFileIdentity Identity_;
  bool Standard_ = false, InPlace_ = false, Open_ = false;
  int Fd_ = -1;
  std::string Temp_;
  mode_t Mode_ = 0;
  std::unique_ptr<TFdBuffer> Buffer_;
  std::unique_ptr<std::ostream> Stream_;
};

}  // namespace orvilen::run
