#pragma once

#include <functional>
#include <stdexcept>
#include <utility>

#include "orvilen/raster.h"

namespace orvilen {

// The one way a reader on the user-interface thread reaches a raster that a worker may draw into.
// While the raster is lent to a worker, Readable() is null: a reader that holds only the gate
// cannot touch the pixels or the size then, whatever it is asked to do.  Lending and returning
// happen on the user-interface thread, before the worker starts and after it has been joined, so
// the gate needs no lock; the lease's end is the return.
class TRasterGate {
 public:
  // A lease asked for while another holds: a fault of the program.
  class TGateLent : public std::logic_error {
   public:
    TGateLent() : std::logic_error("a raster's gate was lent while lent") {}
  };

  explicit TRasterGate(const TRaster& raster) : Raster_(&raster) {}
  TRasterGate(const TRasterGate&) = delete;
  TRasterGate& operator=(const TRasterGate&) = delete;

  const TRaster* Readable() const { return Lent_ ? nullptr : Raster_; }
  bool Lent() const { return Lent_; }

  // Run just before the raster is lent, while it can still be read: a view takes the pixels it
  // has not shown yet, so that it can go on showing them.
  void SetBeforeLend(std::function<void()> beforeLend) { BeforeLend_ = std::move(beforeLend); }

  class TLease {
   public:
    TLease() = default;
    TLease(TLease&& other) noexcept : Gate_(std::exchange(other.Gate_, nullptr)) {}
    TLease& operator=(TLease&& other) noexcept {
      if (this != &other) {
        Return();
        Gate_ = std::exchange(other.Gate_, nullptr);
      }
      return *this;
    }
    ~TLease() { Return(); }
    // Gives the raster back to the readers now.
    void Return() {
      if (Gate_) std::exchange(Gate_, nullptr)->Lent_ = false;
    }

   private:
    friend class TRasterGate;
    explicit TLease(TRasterGate* gate) : Gate_(gate) {}
    TRasterGate* Gate_ = nullptr;
  };

  // Closes the gate until the lease is returned or destroyed.  A gate is lent to one worker at a
  // time: a second lease while the first holds is refused (TGateLent), the gate left as it was.
  [[nodiscard]] TLease Lend() {
    if (Lent_) throw TGateLent();
    if (BeforeLend_) BeforeLend_();
    Lent_ = true;
    return TLease(this);
  }

 private:
  const TRaster* Raster_;
  bool Lent_ = false;
  std::function<void()> BeforeLend_;
};

}  // namespace orvilen
