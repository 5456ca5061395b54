// The module's entry point, the registration of its commands and the command functions.
#pragma once

#include <cstdint>
#include <functional>

#include "zk/zkedss.h"

extern "C" __attribute__((visibility("default"))) std::int32_t zkrxEntryPoint(std::int32_t message, void* packageHandle);

void initApp();
void unloadApp();

void defaultScalesCmd();
void scaleListEditCmd();
void objectScaleCmd();
void scaleListLineCmd();
void objectScaleLineCmd();
void defaultScaleListLineCmd();

// ObjectScale's way to its objects: the pick-first selection or the user's
// pick, with annotative objects shown while the user selects; work runs on
// the set with the document locked, and everything is put back after.
void withPickedObjects(const std::function<void(const zkds_name)>& work);
