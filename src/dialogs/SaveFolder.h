#pragma once

#include <QString>

// Where the save dialog starts: the program's folder while the operator may write there (a
// build folder), else the user's pictures folder when it exists, else the home folder. An
// installed program's folder (/usr/bin) is no place the operator can save to.
QString saveStartFolder(const QString& programFolder);
