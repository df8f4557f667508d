#pragma once

#include <QString>

// The machine's model identifier as the firmware reports it (empty when unknown).
QString hardwareModelIdentifier();
