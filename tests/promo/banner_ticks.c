/* Watches the banner ticks of the board's window from one X client kept open, so that on a busy
 * machine its pictures still come a few milliseconds apart:
 *
 *   banner_ticks WINDOW TICKS BANNERS LABEL PREFIX
 *
 * BANNERS and LABEL are rectangles of the window's client area, each as "WxH+X+Y". The window is
 * pictured every 5 ms. A tick is a change of more than 0.2 % of the banner area's pixels (a pixel
 * changes when its colour moves by more than 2 % of the largest distance); it is over once two
 * pictures in a row show the banner area alike. For tick N (1 to TICKS) the program prints
 *
 *   tick=N us=…
 *
 * the monotonic time halfway between the last picture before the change and the first with it,
 * and writes PREFIX-N-banners.ppm, the banner area once the tick is over, and PREFIX-N-rest.ppm,
 * the label in the last picture before the change: a tick also starts the label's next bounce, so
 * that is the label at rest after the bounce of the tick before. PREFIX-0-banners.ppm is the
 * banner area at the start. Ends with 1 when 10 s pass without a tick or the window cannot be
 * pictured (an unmapped window ends it with X's own error). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
    int w, h, x, y;
} Rect;

typedef struct {
    Rect rect;
    unsigned char* rgb; /* w × h × 3 */
} Picture;

enum { kPeriodMs = 5, kPatienceMs = 10000 };

static long long NowUs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int ParseRect(const char* text, Rect* rect) {
    return sscanf(text, "%dx%d+%d+%d", &rect->w, &rect->h, &rect->x, &rect->y) == 4 &&
           rect->w > 0 && rect->h > 0;
}

/* Cuts a rectangle out of a picture of the window's part at `origin`, as 8-bit RGB. */
static void Cut(XImage* image, Rect origin, Picture* picture) {
    const Rect r = picture->rect;
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
            const unsigned long pixel = XGetPixel(image, r.x - origin.x + x, r.y - origin.y + y);
            unsigned char* rgb = picture->rgb + 3 * (y * r.w + x);
            rgb[0] = (unsigned char)((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            rgb[1] =
                (unsigned char)((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            rgb[2] =
                (unsigned char)((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    }
}

static Picture NewPicture(Rect rect) {
    Picture picture = {rect, calloc((size_t)rect.w * (size_t)rect.h, 3)};
    if (!picture.rgb)
        exit(1);
    return picture;
}

/* Whether two pictures of one rectangle differ in more than 0.2 % of their pixels. */
static int Differ(const Picture* a, const Picture* b) {
    const double limit = 0.02 * sqrt(3.0) * 255.0;
    const long pixels = (long)a->rect.w * a->rect.h;
    long differing = 0;
    for (long i = 0; i < pixels; ++i) {
        const double dr = a->rgb[3 * i] - b->rgb[3 * i];
        const double dg = a->rgb[3 * i + 1] - b->rgb[3 * i + 1];
        const double db = a->rgb[3 * i + 2] - b->rgb[3 * i + 2];
        differing += sqrt(dr * dr + dg * dg + db * db) > limit;
    }
    return differing * 500 > pixels;
}

static int Save(const Picture* picture, const char* prefix, int tick, const char* what) {
    char name[4096];
    snprintf(name, sizeof name, "%s-%d-%s.ppm", prefix, tick, what);
    FILE* file = fopen(name, "wb");
    if (!file)
        return 0;
    fprintf(file, "P6\n%d %d\n255\n", picture->rect.w, picture->rect.h);
    fwrite(picture->rgb, 3, (size_t)picture->rect.w * (size_t)picture->rect.h, file);
    return fclose(file) == 0;
}

/* The part of the window that holds both rectangles. */
static Rect Union(Rect a, Rect b) {
    const int left = a.x < b.x ? a.x : b.x, top = a.y < b.y ? a.y : b.y;
    const int right = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    const int bottom = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return (Rect){right - left, bottom - top, left, top};
}

/* The banner area and the label in a new picture of the window, and its time. */
static int Take(Display* display, Window window, Picture* banners, Picture* label, long long* at) {
    const Rect part = Union(banners->rect, label->rect);
    *at = NowUs();
    XImage* image = XGetImage(display, window, part.x, part.y, (unsigned)part.w, (unsigned)part.h,
                              AllPlanes, ZPixmap);
    if (!image)
        return 0;
    Cut(image, part, banners);
    Cut(image, part, label);
    XDestroyImage(image);
    return 1;
}

static void Pause(void) {
    struct timespec pause = {0, kPeriodMs * 1000 * 1000};
    nanosleep(&pause, NULL);
}

int main(int argc, char** argv) {
    Rect bannerRect, labelRect;
    if (argc != 6 || !ParseRect(argv[3], &bannerRect) || !ParseRect(argv[4], &labelRect)) {
        fprintf(stderr, "usage: banner_ticks WINDOW TICKS BANNERS LABEL PREFIX\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "banner_ticks: cannot open the display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const int ticks = atoi(argv[2]);
    const char* prefix = argv[5];

    /* The banner area as last settled, the last picture before a change, the newest picture. */
    Picture settled = NewPicture(bannerRect), banners = NewPicture(bannerRect);
    Picture previousBanners = NewPicture(bannerRect);
    Picture label = NewPicture(labelRect), previousLabel = NewPicture(labelRect);
    long long at = 0, previousAt = 0;
    if (!Take(display, window, &settled, &previousLabel, &previousAt))
        return 1;
    Save(&settled, prefix, 0, "banners");

    for (int tick = 1; tick <= ticks; ++tick) {
        const long long deadline = NowUs() + kPatienceMs * 1000LL;
        for (;;) {
            Pause();
            if (!Take(display, window, &banners, &label, &at))
                return 1;
            if (Differ(&banners, &settled))
                break;
            memcpy(previousLabel.rgb, label.rgb, (size_t)labelRect.w * labelRect.h * 3);
            previousAt = at;
            if (at > deadline) {
                printf("FAIL: no tick %d within %d s\n", tick, kPatienceMs / 1000);
                return 1;
            }
        }
        printf("tick=%d us=%lld\n", tick, (previousAt + at) / 2);
        fflush(stdout);
        Save(&previousLabel, prefix, tick, "rest");
        /* Over once two pictures in a row agree: a picture may catch the drawing half done. */
        do {
            memcpy(previousBanners.rgb, banners.rgb, (size_t)bannerRect.w * bannerRect.h * 3);
            Pause();
            if (!Take(display, window, &banners, &label, &at))
                return 1;
        } while (Differ(&banners, &previousBanners));
        memcpy(settled.rgb, banners.rgb, (size_t)bannerRect.w * bannerRect.h * 3);
        Save(&settled, prefix, tick, "banners");
        memcpy(previousLabel.rgb, label.rgb, (size_t)labelRect.w * labelRect.h * 3);
        previousAt = at;
    }
    XCloseDisplay(display);
    return 0;
}
