// What a routine that prints to a FILE* (a driver's report, asynReport) prints, as a string.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

std::string printedText(const std::function<void(FILE *)> &print);
