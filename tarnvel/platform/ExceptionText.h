#pragma once
// The failure texts moved to the base library (shell/ExceptionText.h); this name still works.
#include "shell/ExceptionText.h"
