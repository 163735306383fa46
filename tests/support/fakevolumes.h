/*
 * Replaces the system's volumes with two lists that a test sets at construction or changes later;
 * each call returns their current contents.
 */
#pragma once

#include "platform/volumes.h"

namespace taly::test {

// Volumes given by the test.
class FakeVolumes : public platform::Volumes {
  public:
    QStringList points;
    QStringList defaults;
    FakeVolumes(QStringList p = {}, QStringList d = {}) : points(std::move(p)), defaults(std::move(d)) {}
    QStringList mountPoints() const override { return points; }
    QStringList defaultMountPoints() const override { return defaults; }
};

} // namespace taly::test
