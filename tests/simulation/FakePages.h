// The status view's page list as the simulation tests keep it: the records are owned here, as
// the status view's list owns them, and nothing is shown.
#pragma once

#include "simulation/TOutputPage.h"
#include "simulation/TSimManagerBar.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport {

struct TPages : simulation::TJobPageList {
    TOutputPage* AddPage() override {
        pages.push_back(std::make_unique<TOutputPage>());
        return pages.back().get();
    }
    void RemovePage(TOutputPage* page) override {
        std::erase_if(pages, [page](const auto& p) { return p.get() == page; });
    }
    void SetPage(TOutputPage*) override {}
    std::vector<std::unique_ptr<TOutputPage>> pages;
};

} // namespace testsupport
