#pragma once

// Marks what the host may reach in libquorvane.so; everything else is hidden.
#define QV_API __attribute__((visibility("default")))
