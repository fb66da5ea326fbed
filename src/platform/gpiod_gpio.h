#pragma once

// The board's GPIO through libgpiod (the 1.x interface): BCM pin N is line N of
// the board's main GPIO chip. Every request carries the service's consumer
// name, so `gpioinfo` shows which lines the service holds.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpio.h"

struct gpiod_chip;
struct gpiod_line;

namespace quorvane::platform {

// The consumer name on every line the service requests.
inline constexpr char gpio_consumer[] = "quorvane";

class GpiodGpio : public Gpio {
 public:
  // Opens the chip at `path`; throws std::runtime_error when it cannot.
  explicit GpiodGpio(const std::string& path);
  // Releases every line and closes the chip.
  ~GpiodGpio() override;
  GpiodGpio(const GpiodGpio&) = delete;
  GpiodGpio& operator=(const GpiodGpio&) = delete;

  // The numbering is the chip's line numbering and libgpiod has no warnings.
  void select_bcm_numbering() override {}
  void set_warnings(bool) override {}
  // Outputs start low.
  void setup_output(int pin) override;
  void setup_input_pulldown(int pin) override;
  void setup_input(int pin) override;
  void write(int pin, bool high) override;
  bool read(int pin) override;
  void release_all() override;
  void press_inputs() override;

 private:
  enum class Direction { Input, Output };
  struct Held {
    gpiod_line* line;
    Direction direction;
  };

  void check_pin(int pin) const;
  void request(int pin, Direction direction, int flags);
  const Held& held(int pin) const;
  void release_locked();

  std::string path_;
  std::string label_;
  std::unique_ptr<gpiod_chip, void (*)(gpiod_chip*)> chip_;
  mutable std::mutex mutex_;
  std::map<int, Held> lines_;
  std::atomic<bool> pressed_{false};
};

// A GPIO chip as the selection sees it: `label` when the chip could be opened,
// otherwise `error` says why not.
struct GpioChipEntry {
  std::string path;
  std::string label;
  std::string error;
};

// The GPIO chips of this machine. The libgpiod lister below is the real one;
// tests fake a machine with and without the board's chip.
class GpioChips {
 public:
  virtual ~GpioChips() = default;
  virtual std::vector<GpioChipEntry> list() = 0;
  // The backend on one listed chip; throws std::runtime_error when it refuses.
  virtual std::unique_ptr<Gpio> open(const GpioChipEntry& chip) = 0;
};

// The character devices named gpiochip* in `dev_folder`, in number order;
// entries that are not GPIO chips are left out.
std::unique_ptr<GpioChips> gpiod_chips(std::filesystem::path dev_folder = "/dev");

}  // namespace quorvane::platform
