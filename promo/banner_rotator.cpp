#include "promo/banner_rotator.h"

#include "promo/contact_label_bounce.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/timer.h"

#include <cstring>

namespace {

// The lengths decide first: every picture of a cycle has a length of its own, so at most one
// candidate per box is compared byte for byte, and a picture handed out from the same block is
// recognised by its address without reading it.
bool SamePicture(const QByteArray& shown, const QByteArray& candidate) {
    if (shown.size() != candidate.size())
        return false;
    if (shown.isEmpty() || shown.constData() == candidate.constData())
        return true;
    return std::memcmp(shown.constData(), candidate.constData(), std::size_t(shown.size())) == 0;
}

} // namespace

namespace BannerRotator {

constinit Replaceable<ThreadStarter> bounceStarter{&startDetachedThread};

void SetUp(const Banners& banners) {
    const auto& [box4, box5, box6] = banners.boxes;
    box4.box->setPicture(box4.cycle[0]);
    box6.box->setPicture(box6.cycle[0]);
    box5.box->setPicture(box5.cycle[0]);
    banners.timer->setPeriod(kTickPeriodMs);
    banners.contactLabel->setCaption(banners.contactText);
    ContactLabelBounce::SetLabel(banners.contactLabel);
}

void OnTick(const Banners& banners) {
    StartBounce();
    RotateBoxes(banners);
}

void StartBounce() {
    // A bounce that could not start is simply missed; the direction of the next one is kept.
    bounceStarter.get()(&ContactLabelBounce::Run, 0);
}

void RotateBoxes(const Banners& banners) {
    for (const BannerBox& banner : banners.boxes)
        Rotate(*banner.box, banner.cycle);
}

void Rotate(PictureBox& box, const std::array<QByteArray, 7>& cycle) {
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        if (SamePicture(box.picture(), cycle[k])) {
            box.setPicture(cycle[(k + 1) % cycle.size()]);
            return;
        }
    }
}

} // namespace BannerRotator
