#include <gtest/gtest.h>
#include "LineList.h"
