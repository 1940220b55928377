#!/usr/bin/env python3
"""Draw PLOVIDAR.ico: a computer monitor turned upside down.

The monitor hangs from its stand (foot on top, thick bezel chin on top),
and the picture on its screen is inverted: grass and hills along the top,
a fir tree hanging point-down from them, the sun low in a sky that gets
lighter towards the top.  The 256 and 48 images also hang a little house
from the ground, roof pointing down, and add an orange half-turn arrow.

Images, in file order (all uncompressed BI_RGB DIBs with an AND mask):
    256x256, 48x48, 32x32, 24x24, 16x16 at 8 bpp (256-colour palette),
    256x256, 48x48, 32x32, 24x24, 16x16 at 32 bpp (BGRA, real alpha).

Each size has its own layout, snapped to its pixel grid, with less detail
the smaller it gets.  Standard library only; the output is byte-for-byte
the same on every run.

Usage: python3 make_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (256, 48, 32, 24, 16)


# ---------------------------------------------------------------------------
# Shapes.  Each one answers "which x ranges of scanline y are inside me?"
# (pixel units, y grows downwards) and gives a bounding box.
# ---------------------------------------------------------------------------

class RRect:
    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.r = min(r, (x1 - x0) / 2.0, (y1 - y0) / 2.0)

    def bbox(self):
        return self.x0, self.y0, self.x1, self.y1

    def spans(self, y):
        if y < self.y0 or y >= self.y1:
            return []
        r = self.r
        d = 0.0
        if y < self.y0 + r:
            d = self.y0 + r - y
        elif y > self.y1 - r:
            d = y - (self.y1 - r)
        inset = r - math.sqrt(max(r * r - d * d, 0.0)) if d > 0 else 0.0
        return [(self.x0 + inset, self.x1 - inset)]


class Ellipse:
    def __init__(self, cx, cy, rx, ry=None):
        self.cx, self.cy, self.rx = cx, cy, rx
        self.ry = rx if ry is None else ry

    def bbox(self):
        return (self.cx - self.rx, self.cy - self.ry,
                self.cx + self.rx, self.cy + self.ry)

    def spans(self, y):
        t = (y - self.cy) / self.ry
        if t <= -1.0 or t >= 1.0:
            return []
        half = self.rx * math.sqrt(1.0 - t * t)
        return [(self.cx - half, self.cx + half)]


class Poly:
    def __init__(self, pts):
        self.pts = list(pts)

    def bbox(self):
        xs = [p[0] for p in self.pts]
        ys = [p[1] for p in self.pts]
        return min(xs), min(ys), max(xs), max(ys)

    def spans(self, y):
        xs = []
        pts = self.pts
        n = len(pts)
        for i in range(n):
            xa, ya = pts[i]
            xb, yb = pts[(i + 1) % n]
            if (ya <= y < yb) or (yb <= y < ya):
                xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
        xs.sort()
        return [(xs[i], xs[i + 1]) for i in range(0, len(xs) - 1, 2)]


def clip_spans(a, b):
    """Intersection of two span lists."""
    out = []
    for a0, a1 in a:
        for b0, b1 in b:
            lo, hi = max(a0, b0), min(a1, b1)
            if lo < hi:
                out.append((lo, hi))
    return out


class VGrad:
    """A colour that changes from top to bottom between y0 and y1."""

    def __init__(self, y0, c0, y1, c1):
        self.y0, self.c0, self.y1, self.c1 = y0, c0, y1, c1

    def at(self, y):
        t = (y - self.y0) / (self.y1 - self.y0)
        t = min(max(t, 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(self.c0, self.c1))


def rgb(hexstr, alpha=1.0):
    v = int(hexstr.lstrip('#'), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, alpha)


# ---------------------------------------------------------------------------
# Rasteriser: supersampled painter's algorithm, box-filtered down.
# ---------------------------------------------------------------------------

def render(layers, size, ss):
    """layers: list of (shape, fill, clip-or-None).  Returns RGBA bytes
    (straight alpha, top-down rows)."""
    n = size * ss
    clear = (0.0, 0.0, 0.0, 0.0)
    buf = [[clear] * n for _ in range(n)]
    for shape, fill, clip in layers:
        bx0, by0, bx1, by1 = shape.bbox()
        j0 = max(0, int(math.floor(by0 * ss - 0.5)))
        j1 = min(n, int(math.ceil(by1 * ss + 0.5)))
        for j in range(j0, j1):
            y = (j + 0.5) / ss
            spans = shape.spans(y)
            if clip is not None and spans:
                spans = clip_spans(spans, clip.spans(y))
            if not spans:
                continue
            c = fill.at(y) if isinstance(fill, VGrad) else fill
            r, g, b, a = c
            pm = (r * a, g * a, b * a, a)
            row = buf[j]
            for xa, xb in spans:
                i0 = max(0, int(math.ceil(xa * ss - 0.5)))
                i1 = min(n, int(math.ceil(xb * ss - 0.5)))
                if i1 <= i0:
                    continue
                if a >= 1.0:
                    row[i0:i1] = [pm] * (i1 - i0)
                else:
                    k = 1.0 - a
                    for i in range(i0, i1):
                        d = row[i]
                        row[i] = (pm[0] + d[0] * k, pm[1] + d[1] * k,
                                  pm[2] + d[2] * k, a + d[3] * k)
    out = bytearray()
    area = float(ss * ss)
    for py in range(size):
        rows = buf[py * ss:(py + 1) * ss]
        for px in range(size):
            sr = sg = sb = sa = 0.0
            for row in rows:
                for s in row[px * ss:(px + 1) * ss]:
                    sr += s[0]
                    sg += s[1]
                    sb += s[2]
                    sa += s[3]
            alpha = int(sa / area * 255.0 + 0.5)
            if alpha == 0:
                out += b'\0\0\0\0'
                continue
            out += bytes((min(255, int(sr / sa + 0.5)),
                          min(255, int(sg / sa + 0.5)),
                          min(255, int(sb / sa + 0.5)),
                          alpha))
    return bytes(out)


# ---------------------------------------------------------------------------
# The picture.
# ---------------------------------------------------------------------------

RIM = rgb('#5a6272')
BODY_TOP = rgb('#343a45')
BODY_BOT = rgb('#1c2027')
BEZEL_EDGE = rgb('#101317')
STAND_LIGHT = rgb('#d3d9e0')
STAND_DARK = rgb('#8b94a0')
NECK_LIGHT = rgb('#a9b1bc')
NECK_DARK = rgb('#6c7480')
LED = rgb('#4fe07a')
SKY_HORIZON = rgb('#d4f0ff')
SKY_ZENITH = rgb('#2a7fd6')
HILL_FAR = rgb('#86c95c')
HILL_NEAR = rgb('#3f9e3c')
GRASS_EDGE = rgb('#2f7f2f')
FIR = rgb('#1d6b37')
FIR_LIGHT = rgb('#2b8a47')
TRUNK = rgb('#7b4a26')
SUN = rgb('#ffd43b')
SUN_CORE = rgb('#fff0a0')
RAY = rgb('#ffb020')
WALL = rgb('#f4e6c8')
WALL_SHADE = rgb('#dcc9a4')
ROOF = rgb('#d8412f')
ROOF_EDGE = rgb('#a92e21')
CHIMNEY = rgb('#8a4a3a')
DOOR = rgb('#8b5a2b')
WINDOW_FRAME = rgb('#ffffff')
WINDOW = rgb('#7cc8f2')
ARROW = rgb('#ff8a1c')
ARROW_EDGE = rgb('#ffffff')

# Per-size layouts, in that size's own pixels.  The monitor hangs from its
# foot: foot at the top, then the neck, then the case with its thick chin
# (and power light) upside down on top of the screen.  On the screen the
# ground runs along the top edge: a flat strip of near ground, and further
# hills behind it hanging lower (bumps are (centre x, depth, half width)).
LAYOUTS = {
    256: dict(
        foot=(62, 8, 194, 30, 9), neck=(112, 28, 144, 70),
        body=(4, 66, 252, 236, 16), rim=4,
        screen=(20, 96, 236, 222, 4), led=(38, 81, 4.5),
        far=(106, [(54, 30, 50), (150, 14, 30), (214, 24, 44)]),
        near=(108, [(20, 8, 26), (236, 6, 20)]), grass_edge=3,
        house=dict(x0=70, x1=112, root=106, wall=30, eave=7, roof=24,
                   detail=True),
        fir=dict(x=160, root=108, trunk=(6, 16),
                 tiers=[(30, 26), (24, 22), (17, 20)]),
        sun=dict(x=60, y=184, r=17, rays=(26, 36, 12)),
        arrow=dict(cx=192, cy=200, r=32, w=14, edge=5),
        ss=4),
    48: dict(
        foot=(12, 1, 36, 5, 2), neck=(21, 5, 27, 13),
        body=(1, 12, 47, 44, 3), rim=1,
        screen=(4, 18, 44, 41, 1), led=(8, 15, 1.1),
        far=(20, [(10, 6, 9), (27, 3, 6), (39, 4, 8)]),
        near=(21, []), grass_edge=0,
        house=dict(x0=13, x1=21, root=20, wall=5, eave=1.5, roof=4.5,
                   detail=False),
        fir=dict(x=29.5, root=21, trunk=(1.5, 2.5),
                 tiers=[(5, 5), (4, 4)]),
        sun=dict(x=10.5, y=34.5, r=3.3, rays=(4.8, 6.4, 8)),
        arrow=dict(cx=37, cy=37.5, r=5.5, w=2.6, edge=1.1),
        ss=8),
    32: dict(
        foot=(8, 1, 24, 4, 1.5), neck=(14, 4, 18, 9),
        body=(0, 8, 32, 30, 2), rim=1,
        screen=(2, 12, 30, 28, 1), led=None,
        far=(14, [(8, 4, 7), (24, 2.5, 5)]),
        near=(14, []), grass_edge=0,
        house=None,
        fir=dict(x=20.5, root=14, trunk=(1, 2), tiers=[(4, 5)]),
        sun=dict(x=8.5, y=23.5, r=2.6),
        arrow=None, ss=8),
    24: dict(
        foot=(6, 1, 18, 3, 1), neck=(10, 3, 14, 7),
        body=(0, 6, 24, 22, 1.5), rim=1,
        screen=(2, 9, 22, 20, 0.5), led=None,
        far=(11, [(17, 2.5, 5)]),
        near=(11, []), grass_edge=0,
        house=None,
        fir=dict(x=7.5, root=11, trunk=(1, 1), tiers=[(3.5, 4)],
                 stepped=True),
        sun=dict(x=17, y=16, r=2, pixel=True),
        arrow=None, ss=8),
    16: dict(
        foot=(4, 0, 12, 2, 0.5), neck=(7, 2, 9, 4),
        body=(0, 4, 16, 15, 1), rim=0,
        screen=(1, 6, 15, 14, 0), led=None,
        far=(8, []),
        near=(7, []), grass_edge=0,
        house=None,
        fir=dict(x=4.5, root=8, trunk=(1, 1), tiers=[(2.5, 3)],
                 stepped=True),
        sun=dict(x=12, y=11, r=2, pixel=True),
        arrow=None, ss=8),
}


def hill_edge(x0, x1, base, bumps, steps):
    """Polygon for ground hanging from the top of the screen: flat along
    y=-1 above it, its lower edge at `base` plus smooth bumps pointing
    down (hills, upside down)."""
    pts = [(x0 - 1, -1.0), (x1 + 1, -1.0)]
    edge = []
    for k in range(steps + 1):
        x = x1 + 1 - (x1 - x0 + 2) * k / steps
        y = base
        for cx, h, w in bumps:
            d = (x - cx) / w
            if -1.0 < d < 1.0:
                y += h * 0.5 * (1.0 + math.cos(math.pi * d))
        edge.append((x, y))
    return Poly(pts + edge)


def fir_tree(x, root, trunk, tiers, shaded=True, stepped=False):
    """A fir tree hanging from the ground: trunk up top, tiers below, the
    point at the bottom.  `stepped` builds the tier from whole pixel rows
    (odd widths, narrowing by two), which reads better than a blurred
    triangle on the tiniest icons."""
    layers = []
    tw, tl = trunk
    layers.append((RRect(x - tw / 2.0, root - 2, x + tw / 2.0, root + tl), TRUNK))
    y = root + tl
    if stepped:
        for half, height in tiers:
            for k in range(height):
                hw = half - k * (half - 0.5) / (height - 1)
                layers.append((RRect(x - hw, y + k, x + hw, y + k + 1), FIR))
            y += height
        return layers
    first = True
    for half, height in tiers:
        top = y - (0 if first else height * 0.35)
        layers.append((Poly([(x - half, top), (x + half, top),
                             (x, top + height)]), FIR))
        if shaded:
            layers.append((Poly([(x, top), (x + half, top),
                                 (x, top + height)]), FIR_LIGHT))
        y = top + height
        first = False
    return layers


def house(x0, x1, root, wall, eave, roof, detail):
    """A little house hanging from the ground: door up against the ground,
    roof (and chimney) pointing down."""
    layers = []
    mid = (x0 + x1) / 2.0
    eaves_y = root + wall
    if detail:
        cx0, cx1 = x1 - (x1 - x0) * 0.30, x1 - (x1 - x0) * 0.12
        layers.append((RRect(cx0, eaves_y, cx1, eaves_y + roof * 0.78), CHIMNEY))
    layers.append((RRect(x0, root - 2, x1, eaves_y), WALL))
    if detail:
        layers.append((RRect(x1 - (x1 - x0) * 0.22, root - 2, x1, eaves_y),
                       WALL_SHADE))
    layers.append((Poly([(x0 - eave, eaves_y), (x1 + eave, eaves_y),
                         (mid, eaves_y + roof)]), ROOF))
    if detail:
        w = x1 - x0
        layers.append((RRect(x0 + w * 0.14, root - 2, x0 + w * 0.40,
                             root + wall * 0.62, 1.5), DOOR))
        layers.append((RRect(x0 + w * 0.54, root + wall * 0.22,
                             x0 + w * 0.84, root + wall * 0.70, 1), WINDOW_FRAME))
        layers.append((RRect(x0 + w * 0.58, root + wall * 0.22 + w * 0.04,
                             x0 + w * 0.80, root + wall * 0.70 - w * 0.04, 0.5),
                       WINDOW))
        layers.append((Poly([(x0 - eave, eaves_y), (x1 + eave, eaves_y),
                             (x1 + eave - 2.5, eaves_y + 3.5),
                             (x0 - eave + 2.5, eaves_y + 3.5)]), ROOF_EDGE))
    else:
        layers.append((RRect(x0 + (x1 - x0) * 0.25, root - 2,
                             x0 + (x1 - x0) * 0.5, root + wall * 0.6), DOOR))
    return layers


def arc_points(cx, cy, r, a0, a1, steps):
    return [(cx + r * math.cos(a0 + (a1 - a0) * k / steps),
             cy + r * math.sin(a0 + (a1 - a0) * k / steps))
            for k in range(steps + 1)]


def half_turn_arrow(cx, cy, r, w, grow):
    """A semicircular arrow turning clockwise over the top, from the left
    side round to the right, its head pointing down.  `grow` widens the
    whole thing (for the outline)."""
    a0, a1 = math.pi, 2.0 * math.pi    # y grows downwards: over the top
    ro, ri = r + w / 2.0 + grow, r - w / 2.0 - grow
    a0 -= grow / r                      # the outline wraps the tail end too
    band = arc_points(cx, cy, ro, a0, a1, 40)
    band += arc_points(cx, cy, ri, a1, a0, 40)
    layers = [Poly(band)]
    # Arrow head at the a1 end, pointing along the direction of travel.
    ex, ey = cx + r * math.cos(a1), cy + r * math.sin(a1)
    tx, ty = -math.sin(a1), math.cos(a1)           # tangent, clockwise
    nx, ny = math.cos(a1), math.sin(a1)            # outward normal
    hw = w * 1.25 + grow * 1.6
    hl = w * 1.45 + grow * 2.2
    back = grow * 1.2
    head = Poly([(ex + nx * hw - tx * back, ey + ny * hw - ty * back),
                 (ex + tx * hl, ey + ty * hl),
                 (ex - nx * hw - tx * back, ey - ny * hw - ty * back)])
    layers.append(head)
    return layers


def scene(size):
    L = LAYOUTS[size]
    layers = []

    def add(shape, fill, clip=None):
        layers.append((shape, fill, clip))

    # Foot and neck.
    fx0, fy0, fx1, fy1, fr = L['foot']
    nx0, ny0, nx1, ny1 = L['neck']
    add(RRect(nx0, ny0 - 1, nx1, ny1), VGrad(ny0, NECK_DARK, ny1, NECK_LIGHT))
    if size >= 32:
        add(RRect(nx0 + (nx1 - nx0) * 0.62, ny0, nx0 + (nx1 - nx0) * 0.8, ny1),
            rgb('#ffffff', 0.22))
    add(RRect(fx0, fy0, fx1, fy1, fr), VGrad(fy0, STAND_LIGHT, fy1, STAND_DARK))
    if size >= 48:
        lip = max(1.0, (fy1 - fy0) * 0.2)
        add(RRect(fx0 + fr, fy1 - lip, fx1 - fr, fy1), rgb('#6f7884'))

    # Case: light rim (so it stands out on dark backgrounds), dark body.
    bx0, by0, bx1, by1, br = L['body']
    rim = L['rim']
    if rim:
        add(RRect(bx0, by0, bx1, by1, br), RIM)
        add(RRect(bx0 + rim, by0 + rim, bx1 - rim, by1 - rim, max(br - rim, 0)),
            VGrad(by0, BODY_TOP, by1, BODY_BOT))
    else:
        add(RRect(bx0, by0, bx1, by1, br), VGrad(by0, RIM, by1, BODY_BOT))
    if L['led']:
        lx, ly, lr = L['led']
        add(Ellipse(lx, ly, lr), LED)

    sx0, sy0, sx1, sy1, sr = L['screen']
    if size >= 48:
        e = 2 if size >= 256 else 1
        add(RRect(sx0 - e, sy0 - e, sx1 + e, sy1 + e, sr + e), BEZEL_EDGE)
    screen = RRect(sx0, sy0, sx1, sy1, sr)

    # The picture, upside down: light horizon at the top, deep sky below.
    add(screen, VGrad(sy0, SKY_HORIZON, sy1, SKY_ZENITH))

    sun = L['sun']
    cx, cy, r = sun['x'], sun['y'], sun['r']
    if 'rays' in sun:
        r_in, r_out, nrays = sun['rays']
        for k in range(nrays):
            a = 2 * math.pi * k / nrays + math.pi / nrays
            da = math.pi / nrays * 0.45
            add(Poly([(cx + r_in * math.cos(a - da), cy + r_in * math.sin(a - da)),
                      (cx + r_out * math.cos(a), cy + r_out * math.sin(a)),
                      (cx + r_in * math.cos(a + da), cy + r_in * math.sin(a + da))]),
                RAY, screen)
    if sun.get('pixel'):
        # A crisp pixel sun: a 2r x 2r square less its corners, centred on
        # the pixel corner (cx, cy).
        add(RRect(cx - r, cy - r / 2.0, cx + r, cy + r / 2.0), SUN, screen)
        add(RRect(cx - r / 2.0, cy - r, cx + r / 2.0, cy + r), SUN, screen)
    else:
        add(Ellipse(cx, cy, r), SUN, screen)
    if size >= 48:
        add(Ellipse(cx - r * 0.25, cy - r * 0.25, r * 0.45), SUN_CORE, screen)

    steps = max(24, size)
    far_y, far_bumps = L['far']
    near_y, near_bumps = L['near']
    add(hill_edge(sx0, sx1, far_y, far_bumps, steps), HILL_FAR, screen)
    if L['house']:
        for shape, fill in house(**L['house']):
            add(shape, fill, screen)
    if L['fir']:
        for shape, fill in fir_tree(shaded=size >= 32, **L['fir']):
            add(shape, fill, screen)
    add(hill_edge(sx0, sx1, near_y, near_bumps, steps), HILL_NEAR, screen)
    if L['grass_edge']:
        add(RRect(sx0, sy0, sx1, sy0 + L['grass_edge']), GRASS_EDGE, screen)

    # Screen glare, only where there is room for it.
    if size >= 48:
        gx = sx0 + (sx1 - sx0) * 0.55
        add(Poly([(gx, sy0), (gx + (sx1 - sx0) * 0.18, sy0),
                  (gx - (sx1 - sx0) * 0.12, sy1), (gx - (sx1 - sx0) * 0.30, sy1)]),
            rgb('#ffffff', 0.10), screen)

    if L['arrow']:
        A = L['arrow']
        for shape in half_turn_arrow(A['cx'], A['cy'], A['r'], A['w'], A['edge']):
            add(shape, ARROW_EDGE)
        for shape in half_turn_arrow(A['cx'], A['cy'], A['r'], A['w'], 0):
            add(shape, ARROW)

    return layers, L['ss']


# ---------------------------------------------------------------------------
# 8-bpp palettes: black at index 0 (under the transparent pixels), the rest
# chosen by median cut over the opaque pixels of that one image.
# ---------------------------------------------------------------------------

def median_cut(counts, k):
    """counts: {(r,g,b): n}.  Returns at most k colours, deterministically."""
    boxes = [sorted(counts.items())]

    def spread(box):
        lo = [min(c[0][i] for c in box) for i in range(3)]
        hi = [max(c[0][i] for c in box) for i in range(3)]
        axis = max(range(3), key=lambda i: (hi[i] - lo[i], -i))
        return hi[axis] - lo[axis], axis

    while len(boxes) < k:
        best, best_key = None, None
        for idx, box in enumerate(boxes):
            if len(box) < 2:
                continue
            rng, _ = spread(box)
            weight = sum(n for _, n in box)
            key = (rng * math.sqrt(weight), -idx)
            if best_key is None or key > best_key:
                best, best_key = idx, key
        if best is None:
            break
        box = boxes.pop(best)
        _, axis = spread(box)
        box.sort(key=lambda cn: (cn[0][axis], cn[0]))
        total = sum(n for _, n in box)
        acc, cut = 0, 1
        for i, (_, n) in enumerate(box):
            acc += n
            if acc * 2 >= total:
                cut = i + 1
                break
        cut = min(max(cut, 1), len(box) - 1)
        boxes.insert(best, box[cut:])
        boxes.insert(best, box[:cut])
    pal = []
    for box in boxes:
        total = sum(n for _, n in box)
        pal.append(tuple(int(sum(c[i] * n for c, n in box) / total + 0.5)
                         for i in range(3)))
    return pal


def to_indexed(rgba, size):
    counts = {}
    for p in range(size * size):
        r, g, b, a = rgba[4 * p:4 * p + 4]
        if a >= 128:
            counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    counts.pop((0, 0, 0), None)
    if len(counts) <= 255:
        colours = sorted(counts)
    else:
        colours = median_cut(counts, 255)
    palette = [(0, 0, 0)] + colours
    palette += [(0, 0, 0)] * (256 - len(palette))
    cache = {}
    idx = bytearray(size * size)
    for p in range(size * size):
        r, g, b, a = rgba[4 * p:4 * p + 4]
        if a < 128:
            continue
        key = (r, g, b)
        i = cache.get(key)
        if i is None:
            best = None
            for j, (pr, pg, pb) in enumerate(palette):
                d = (pr - r) ** 2 + (pg - g) ** 2 + (pb - b) ** 2
                if best is None or d < best:
                    best, i = d, j
                    if d == 0:
                        break
            cache[key] = i
        idx[p] = i
    return palette, bytes(idx)


# ---------------------------------------------------------------------------
# ICO file.
# ---------------------------------------------------------------------------

def and_mask(rgba, size):
    """1 bpp, bottom-up, rows padded to 4 bytes; 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(stride)
        for x in range(size):
            if rgba[4 * (y * size + x) + 3] < 128:
                row[x >> 3] |= 0x80 >> (x & 7)
        out += row
    return bytes(out)


def info_header(size, bpp, image_bytes):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0,
                       image_bytes, 0, 0, 0, 0)


def dib_8bpp(rgba, size):
    palette, idx = to_indexed(rgba, size)
    stride = (size + 3) & ~3
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        xor += idx[y * size:(y + 1) * size] + bytes(stride - size)
    mask = and_mask(rgba, size)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return info_header(size, 8, len(xor) + len(mask)) + pal + bytes(xor) + mask


def dib_32bpp(rgba, size):
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = rgba[4 * (y * size + x):4 * (y * size + x) + 4]
            xor += bytes((b, g, r, a)) if a else b'\0\0\0\0'
    mask = and_mask(rgba, size)
    return info_header(size, 32, len(xor) + len(mask)) + bytes(xor) + mask


def build_ico():
    pictures = {}
    for size in SIZES:
        layers, ss = scene(size)
        pictures[size] = render(layers, size, ss)
    images = []
    for bpp in (8, 32):
        for size in SIZES:
            dib = (dib_8bpp if bpp == 8 else dib_32bpp)(pictures[size], size)
            images.append((size, bpp, dib))
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    for size, bpp, dib in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, bpp,
                               len(dib), offset)
        offset += len(dib)
    return head + entries + b''.join(dib for _, _, dib in images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: make_icon.py OUTPUT.ico\n')
        return 2
    data = build_ico()
    with open(argv[1], 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
