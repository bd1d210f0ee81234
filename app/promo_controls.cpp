#include "app/promo_controls.h"

#include "app/block_bytes.h"
#include "app/main_window.h"
#include "assets/maker_info.h"
#include "embedded/banner_pictures.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/timer.h"

#include <algorithm>

QString ContactText() {
    return QStringLiteral(" 鸣岚音频调试QQ：") + QLatin1String(maker::kChatNumber) +
           QStringLiteral("\r\n 鸣岚音频专业声卡调试");
}

Banners BannersOf(const MainWindow& window) {
    using namespace assets::banners;
    const BoardControls& controls = window.controls();
    const auto cycle = [](std::array<const ByteBlock*, 7> blocks) {
        std::array<QByteArray, 7> pictures;
        for (std::size_t k = 0; k < blocks.size(); ++k)
            pictures[k] = BlockBytes(*blocks[k]);
        return pictures;
    };
    Banners banners;
    banners.boxes = {{
        {controls.banners[0],
         cycle({&box4_1, &box4_2, &box4_3, &box4_4, &box4_5, &box4_6, &box4_7})},
        {controls.banners[1],
         cycle({&box5_1, &box5_2, &box5_3, &box5_4, &box5_5, &box5_6, &box5_7})},
        {controls.banners[2],
         cycle({&box6_1, &box6_2, &box6_3, &box6_4, &box6_5, &box6_6, &box6_7})},
    }};
    banners.timer = controls.bannerTimer;
    banners.contactLabel = controls.contactLabel;
    banners.contactText = ContactText();
    return banners;
}

HoverZoomStrip::Pictures GalleryOf(const MainWindow& window) {
    HoverZoomStrip::Pictures pictures{};
    std::ranges::copy(window.controls().gallery, pictures.begin());
    return pictures;
}
