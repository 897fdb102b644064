// no_fault_points.cpp: the updater that ships stops nowhere of its own accord.
#include "app/delivery.h"

void AtFaultPoint(FaultPoint, std::size_t) {}
