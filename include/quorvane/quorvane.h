#pragma once

// The host-facing API of libquorvane.

#include "quorvane/boxed_jpeg.h"
#include "quorvane/callback.h"
#include "quorvane/constants.h"
#include "quorvane/good_image_selection.h"
#include "quorvane/parameters.h"
#include "quorvane/run.h"
#include "quorvane/secrets.h"
