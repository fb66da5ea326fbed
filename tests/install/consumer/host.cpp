// A host program of one's own, built against the installed library.
#include <quorvane/quorvane.h>

int main() {
  quorvane::press_shutdown_button();  // kept until run has started: it ends at once
  quorvane::run({}, {.picam = "none", .usbcam = "none", .gpio = "simulated"});
}
