#pragma once

#include "platform/single_instance.h"

#include <QStringList>

// What a start of the program asks of a board that already runs, from its command line:
// `--toggle` hides a shown board and shows a hidden one, `--show` (or no argument) shows it.
// Where both are given the last counts; every other argument is ignored. With no board running
// either way starts one, shown.
SingleInstance::Request LaunchRequestOf(const QStringList& arguments);

// Claims the single-instance channel for this start, or hands this start's request to the board
// already running there and returns false: the caller then ends. Requests from later starts
// reach the window's show and toggle routines.
bool ClaimOrHandOver(SingleInstance& instance, const QStringList& arguments);
