#!/usr/bin/env python3
"""Draws docs/images/servo-layout.svg: the built-in design seen from above,
with every servo's name and slot, its arm at rest (servo angle 0) for the
"30 Deg." and the "0 Deg." orientation presets, and the leg up to its
platform joint.

The design comes from a settings file written by the plug-in's own writer:

    build/native/tavo-solve --write-settings /tmp/builtin.ini
    python3 docs/make_top_view.py /tmp/builtin.ini docs/images/servo-layout.svg
"""
import configparser
import math
import sys

# Slot order of every per-servo array, and the servo number of each slot.
SERVO_OF_SLOT = [5, 6, 1, 2, 3, 4]
PI = math.acos(-1.0)
PRESETS = [
    ('"30 Deg." (built-in)', [PI / 3, -2 * PI / 3, PI, 0.0, 5 * PI / 3, 2 * PI / 3]),
    ('"0 Deg."', [0.166 * PI, -0.5 * PI, 0.833 * PI, -1.833 * PI, -0.5 * PI, -1.166 * PI]),
]
COLOURS = ["#d62728", "#ff7f0e", "#2ca02c", "#1f77b4", "#9467bd", "#8c564b"]


def read_design(path):
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(path)
    design = ini["TAVO_design"]
    coords = ini["Coordinates"]
    base_ratio = float(design["Base_Ratio"])
    platform_ratio = float(design["Platform_Ratio"])
    arm = float(design["Servo_Arm_length"])
    base, platform = [], []
    for servo in SERVO_OF_SLOT:
        # The file's coordinate keys are crossed: "...y" holds x, "...x" holds y.
        base.append((float(coords["Base_%dy" % servo]) * base_ratio,
                     float(coords["Base_%dx" % servo]) * base_ratio))
        platform.append((float(coords["Platform_%dy" % servo]) * platform_ratio,
                         float(coords["Platform_%dx" % servo]) * platform_ratio))
    return base, platform, arm


def degrees_of(theta):
    """Whole degrees in (-180, 180]."""
    d = round(math.degrees(theta)) % 360
    return d - 360 if d > 180 else d


def view(base, platform, arm, title, orientation, ox, oy, scale):
    """One top view; (ox, oy) is the design's centre on the page; +y up."""
    def at(p):
        return ox + p[0] * scale, oy - p[1] * scale

    out = ['<text x="%.1f" y="%.1f" class="title">%s</text>' % (ox, oy - 72 * scale, title)]
    hexagon = " ".join("%.1f,%.1f" % at(p) for p in base)
    out.append('<polygon points="%s" class="base"/>' % hexagon)
    joints = " ".join("%.1f,%.1f" % at(p) for p in platform)
    out.append('<polygon points="%s" class="platform"/>' % joints)
    for slot in range(6):
        shaft = base[slot]
        theta = orientation[slot]
        tip = (shaft[0] + arm * math.cos(theta), shaft[1] + arm * math.sin(theta))
        colour = COLOURS[slot]
        (sx, sy), (tx, ty), (jx, jy) = at(shaft), at(tip), at(platform[slot])
        out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" class="leg"/>' % (tx, ty, jx, jy))
        out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" class="arm"/>'
                   % (sx, sy, tx, ty, colour))
        out.append('<circle cx="%.1f" cy="%.1f" r="5" fill="%s"/>' % (sx, sy, colour))
        out.append('<circle cx="%.1f" cy="%.1f" r="3.5" class="joint"/>' % (jx, jy))
        # The name outside the base, on the shaft's radial line.
        r = math.hypot(*shaft)
        lx, ly = at((shaft[0] * (r + 22) / r, shaft[1] * (r + 22) / r))
        out.append('<text x="%.1f" y="%.1f" fill="%s" class="name">Servo%d</text>'
                   % (lx, ly - 2, colour, SERVO_OF_SLOT[slot]))
        out.append('<text x="%.1f" y="%.1f" class="slot">slot %d, %d&#176;</text>'
                   % (lx, ly + 13, slot, degrees_of(theta)))
    # Axes of the platform's frame.
    ax, ay = at((-84, -66))
    out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" class="axis" '
               'marker-end="url(#arrow)"/>' % (ax, ay, ax + 40, ay))
    out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" class="axis" '
               'marker-end="url(#arrow)"/>' % (ax, ay, ax, ay - 40))
    out.append('<text x="%.1f" y="%.1f" class="small">+x sway</text>' % (ax + 46, ay + 4))
    out.append('<text x="%.1f" y="%.1f" class="small">+y surge</text>' % (ax + 6, ay - 34))
    return out


def main():
    base, platform, arm = read_design(sys.argv[1])
    scale = 3.0
    width, height = 1040, 580
    body = []
    for i, (title, orientation) in enumerate(PRESETS):
        body += view(base, platform, arm, title, orientation, 260 + 520 * i, 280, scale)
    svg = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (width, height, width, height),
        "<style>",
        "text{font-family:DejaVu Sans,Arial,sans-serif}",
        ".title{font-size:18px;font-weight:bold;text-anchor:middle}",
        ".name{font-size:15px;font-weight:bold;text-anchor:middle}",
        ".slot{font-size:11px;fill:#555;text-anchor:middle}",
        ".small{font-size:12px;fill:#333}",
        ".base{fill:#eee;stroke:#999;stroke-width:1.5}",
        ".platform{fill:#cfe3f7;fill-opacity:.6;stroke:#2b6cb0;stroke-width:2}",
        ".arm{stroke-width:7;stroke-linecap:round}",
        ".leg{stroke:#444;stroke-width:1.5;stroke-dasharray:5 3}",
        ".joint{fill:#2b6cb0}",
        ".axis{stroke:#333;stroke-width:1.5}",
        "</style>",
        '<defs><marker id="arrow" markerWidth="8" markerHeight="8" refX="7" refY="4" '
        'orient="auto"><path d="M0,0 L8,4 L0,8 z" fill="#333"/></marker></defs>',
        '<rect width="100%" height="100%" fill="white"/>',
    ] + body + [
        '<text x="520" y="550" class="small" text-anchor="middle">Seen from above. Grey: the '
        "base with the servo shafts (dots). Thick: the servo arms at rest (servo angle 0), "
        "pointing where the preset turns them.</text>",
        '<text x="520" y="568" class="small" text-anchor="middle">Dashed: the legs. Blue: the '
        "platform and its joints. Angles: arm direction from +x towards +y.</text>",
        "</svg>",
    ]
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(svg) + "\n")


if __name__ == "__main__":
    main()
