#pragma once

#include "MLXKit/CpuKernels.h"

#include <vector>

namespace pellox::test {

// Every kernel set this processor runs, each with its name for traces.
struct NamedKernelSet {
    CpuKernels::KernelSet set;
    const char *name;
};

inline std::vector<NamedKernelSet> availableKernelSets()
{
    std::vector<NamedKernelSet> sets{{CpuKernels::KernelSet::portable, "portable"}};
    if (CpuKernels::avx2Available())
        sets.push_back({CpuKernels::KernelSet::avx2, "avx2"});
    if (CpuKernels::avx512Available())
        sets.push_back({CpuKernels::KernelSet::avx512, "avx512"});
    return sets;
}

// Runs the scope on one kernel set and restores the one in use before.
class KernelSetGuard {
public:
    explicit KernelSetGuard(CpuKernels::KernelSet set) : m_saved(CpuKernels::kernelSet()) { CpuKernels::setKernelSet(set); }
    ~KernelSetGuard() { CpuKernels::setKernelSet(m_saved); }
    KernelSetGuard(const KernelSetGuard &) = delete;
    KernelSetGuard &operator=(const KernelSetGuard &) = delete;

private:
    CpuKernels::KernelSet m_saved;
};

} // namespace pellox::test
