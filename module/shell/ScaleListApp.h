// The module's entry point, the registration of its commands and the command functions.
#pragma once

#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t zkrxEntryPoint(std::int32_t message, void* packageHandle);

void initApp();
void unloadApp();

void defaultScalesCmd();
void scaleListEditCmd();
void objectScaleCmd();
void scaleListLineCmd();
