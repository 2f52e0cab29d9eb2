#pragma once
// The audio component: include this to use it.
#include "audio/AudioTypes.h"
#include "audio/TAudio.h"
#include "audio/TAudioSettings.h"
#include "audio/TMixerSettings.h"
#include "audio/TPlayer.h"
#include "audio/TRecorder.h"
