// Renders a hosted view again whenever one of the observed values changes,
// for views whose bodies read those values (settings sections, access
// guidance). The subscriptions end with this object; a host that is gone
// is left alone.
#pragma once
#include <QPointer>
#include <vector>

#include "Platform/Runtime/Observable.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

class ViewObservation {
public:
    explicit ViewObservation(view::ViewHost& host) : host_(&host) {}

    // `value`: an Observable, or a value of the model the windows observe.
    template <class Observed>
    ViewObservation& observe(Observed& value) {
        subscriptions_.push_back(value.subscribe([host = host_](const auto&) {
            if (host) host->rebuild();
        }));
        return *this;
    }

private:
    QPointer<view::ViewHost> host_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ovellin
