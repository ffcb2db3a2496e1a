// The Win32 window's resource and control ids: the one set both windows share.
#pragma once

#include "ui/common/ids.h"
