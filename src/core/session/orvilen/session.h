#pragma once

// Sessions: the model (sessionmodel.h), the recorder and the player (sessionplay.h), and the
// headless run (sessionrun.h).
#include "orvilen/sessionmodel.h"
#include "orvilen/sessionplay.h"
#include "orvilen/sessionrun.h"
