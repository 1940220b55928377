/* The helper of scripts/about-picture.sh, run under Wine beside a resident
 * PLOVIDAR.exe: finds the hidden frame, posts the About command (57664, the
 * only way the box opens), waits for the box, copies its window rectangle off
 * the screen into a PPM file, and closes the box.
 *
 *   about_snap.exe OUTPUT.ppm
 */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HWND frame = NULL, box = NULL;
    int i;
    if (argc != 2) return 2;
    for (i = 0; i < 300 && (frame = FindWindowA(NULL, "PLOVIDAR")) == NULL; ++i) Sleep(100);
    if (frame == NULL) {
        fprintf(stderr, "no PLOVIDAR frame appeared\n");
        return 1;
    }
    PostMessageA(frame, WM_COMMAND, 57664, 0);
    for (i = 0; i < 300; ++i) {
        box = FindWindowA(NULL, "About PLOVIDAR");
        if (box != NULL && IsWindowVisible(box)) break;
        box = NULL;
        Sleep(100);
    }
    if (box == NULL) {
        fprintf(stderr, "no About box appeared\n");
        return 1;
    }
    Sleep(1500); /* painted by now */

    RECT rc;
    GetWindowRect(box, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; /* top row first */
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bmp == NULL) return 1;
    SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    GdiFlush();

    FILE* f = fopen(argv[1], "wb");
    if (f == NULL) return 1;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    const unsigned char* p = (const unsigned char*)bits;
    for (i = 0; i < w * h; ++i, p += 4) {
        const unsigned char rgb[3] = {p[2], p[1], p[0]};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
    printf("About box: %dx%d at (%ld,%ld)\n", w, h, rc.left, rc.top);
    PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}
