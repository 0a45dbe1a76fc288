// Utility classes ("p-4 bg-blue-500 rounded-lg") to CSS declarations, over the same closed
// vocabulary and numbers the core's class parser knows: spacing units of 4 px, the palette
// in OKLCH turned into sRGB bytes the way the core turns it, the font, radius and shadow
// scales. A token that is not known changes nothing.

// OKLCH (lightness, chroma, hue in degrees) per shade 50 ... 950.
const PALETTE = {
  amber: [[0.987,0.022,95.277], [0.962,0.059,95.617], [0.924,0.12,95.746], [0.879,0.169,91.605], [0.828,0.189,84.429], [0.769,0.188,70.08], [0.666,0.179,58.318], [0.555,0.163,48.998], [0.473,0.137,46.201], [0.414,0.112,45.904]],
  blue: [[0.97,0.014,254.604], [0.932,0.032,255.585], [0.882,0.059,254.128], [0.809,0.105,251.813], [0.707,0.165,254.624], [0.623,0.214,259.815], [0.546,0.245,262.881], [0.488,0.243,264.376], [0.424,0.199,265.638], [0.379,0.146,265.522]],
  cyan: [[0.984,0.019,200.873], [0.956,0.045,203.388], [0.917,0.08,205.041], [0.865,0.127,207.078], [0.789,0.154,211.53], [0.715,0.143,215.221], [0.609,0.126,221.723], [0.52,0.105,223.128], [0.45,0.085,224.283], [0.398,0.07,227.392]],
  emerald: [[0.979,0.021,166.113], [0.95,0.052,163.051], [0.905,0.093,164.15], [0.845,0.143,164.978], [0.765,0.177,163.223], [0.696,0.17,162.48], [0.596,0.145,163.225], [0.508,0.118,165.612], [0.432,0.095,166.913], [0.378,0.077,168.94]],
  fuchsia: [[0.977,0.017,320.058], [0.952,0.037,318.852], [0.903,0.076,319.62], [0.833,0.145,321.434], [0.74,0.238,322.16], [0.667,0.295,322.15], [0.591,0.293,322.896], [0.518,0.253,323.949], [0.452,0.211,324.591], [0.401,0.17,325.612]],
  gray: [[0.985,0.002,247.839], [0.967,0.003,264.542], [0.928,0.006,264.531], [0.872,0.01,258.338], [0.707,0.022,261.325], [0.551,0.027,264.364], [0.446,0.03,256.802], [0.373,0.034,259.733], [0.278,0.033,256.848], [0.21,0.034,264.665]],
  green: [[0.982,0.018,155.826], [0.962,0.044,156.743], [0.925,0.084,155.995], [0.871,0.15,154.449], [0.792,0.209,151.711], [0.723,0.219,149.579], [0.627,0.194,149.214], [0.527,0.154,150.069], [0.448,0.119,151.328], [0.393,0.095,152.535]],
  indigo: [[0.962,0.018,272.314], [0.93,0.034,272.788], [0.87,0.065,274.039], [0.785,0.115,274.713], [0.673,0.182,276.935], [0.585,0.233,277.117], [0.511,0.262,276.966], [0.457,0.24,277.023], [0.398,0.195,277.366], [0.359,0.144,278.697]],
  lime: [[0.986,0.031,120.757], [0.967,0.067,122.328], [0.938,0.127,124.321], [0.897,0.196,126.665], [0.841,0.238,128.85], [0.768,0.233,130.85], [0.648,0.2,131.684], [0.532,0.157,131.589], [0.453,0.124,130.933], [0.405,0.101,131.063]],
  mauve: [[0.985,0.0,0.0], [0.96,0.003,325.6], [0.922,0.005,325.62], [0.865,0.012,325.68], [0.711,0.019,323.02], [0.542,0.034,322.5], [0.435,0.029,321.78], [0.364,0.029,323.89], [0.263,0.024,320.12], [0.212,0.019,322.12]],
  mist: [[0.987,0.002,197.1], [0.963,0.002,197.1], [0.925,0.005,214.3], [0.872,0.007,219.6], [0.723,0.014,214.4], [0.56,0.021,213.5], [0.45,0.017,213.2], [0.378,0.015,216.0], [0.275,0.011,216.9], [0.218,0.008,223.9]],
  neutral: [[0.985,0.0,0.0], [0.97,0.0,0.0], [0.922,0.0,0.0], [0.87,0.0,0.0], [0.708,0.0,0.0], [0.556,0.0,0.0], [0.439,0.0,0.0], [0.371,0.0,0.0], [0.269,0.0,0.0], [0.205,0.0,0.0]],
  olive: [[0.988,0.003,106.5], [0.966,0.005,106.5], [0.93,0.007,106.5], [0.88,0.011,106.6], [0.737,0.021,106.9], [0.58,0.031,107.3], [0.466,0.025,107.3], [0.394,0.023,107.4], [0.286,0.016,107.4], [0.228,0.013,107.4]],
  orange: [[0.98,0.016,73.684], [0.954,0.038,75.164], [0.901,0.076,70.697], [0.837,0.128,66.29], [0.75,0.183,55.934], [0.705,0.213,47.604], [0.646,0.222,41.116], [0.553,0.195,38.402], [0.47,0.157,37.304], [0.408,0.123,38.172]],
  pink: [[0.971,0.014,343.198], [0.948,0.028,342.258], [0.899,0.061,343.231], [0.823,0.12,346.018], [0.718,0.202,349.761], [0.656,0.241,354.308], [0.592,0.249,0.584], [0.525,0.223,3.958], [0.459,0.187,3.815], [0.408,0.153,2.432]],
  purple: [[0.977,0.014,308.299], [0.946,0.033,307.174], [0.902,0.063,306.703], [0.827,0.119,306.383], [0.714,0.203,305.504], [0.627,0.265,303.9], [0.558,0.288,302.321], [0.496,0.265,301.924], [0.438,0.218,303.724], [0.381,0.176,304.987]],
  red: [[0.971,0.013,17.38], [0.936,0.032,17.717], [0.885,0.062,18.334], [0.808,0.114,19.571], [0.704,0.191,22.216], [0.637,0.237,25.331], [0.577,0.245,27.325], [0.505,0.213,27.518], [0.444,0.177,26.899], [0.396,0.141,25.723]],
  rose: [[0.969,0.015,12.422], [0.941,0.03,12.58], [0.892,0.058,10.001], [0.81,0.117,11.638], [0.712,0.194,13.428], [0.645,0.246,16.439], [0.586,0.253,17.585], [0.514,0.222,16.935], [0.455,0.188,13.697], [0.41,0.159,10.272]],
  sky: [[0.977,0.013,236.62], [0.951,0.026,236.824], [0.901,0.058,230.902], [0.828,0.111,230.318], [0.746,0.16,232.661], [0.685,0.169,237.323], [0.588,0.158,241.966], [0.5,0.134,242.749], [0.443,0.11,240.79], [0.391,0.09,240.876]],
  slate: [[0.984,0.003,247.858], [0.968,0.007,247.896], [0.929,0.013,255.508], [0.869,0.022,252.894], [0.704,0.04,256.788], [0.554,0.046,257.417], [0.446,0.043,257.281], [0.372,0.044,257.287], [0.279,0.041,260.031], [0.208,0.042,265.755]],
  stone: [[0.985,0.001,106.423], [0.97,0.001,106.424], [0.923,0.003,48.717], [0.869,0.005,56.366], [0.709,0.01,56.259], [0.553,0.013,58.071], [0.444,0.011,73.639], [0.374,0.01,67.558], [0.268,0.007,34.298], [0.216,0.006,56.043]],
  taupe: [[0.986,0.002,67.8], [0.96,0.002,17.2], [0.922,0.005,34.3], [0.868,0.007,39.5], [0.714,0.014,41.2], [0.547,0.021,43.1], [0.438,0.017,39.3], [0.367,0.016,35.7], [0.268,0.011,36.5], [0.214,0.009,43.1]],
  teal: [[0.984,0.014,180.72], [0.953,0.051,180.801], [0.91,0.096,180.426], [0.855,0.138,181.071], [0.777,0.152,181.912], [0.704,0.14,182.503], [0.6,0.118,184.704], [0.511,0.096,186.391], [0.437,0.078,188.216], [0.386,0.063,188.416]],
  violet: [[0.969,0.016,293.756], [0.943,0.029,294.588], [0.894,0.057,293.283], [0.811,0.111,293.571], [0.702,0.183,293.541], [0.606,0.25,292.717], [0.541,0.281,293.009], [0.491,0.27,292.581], [0.432,0.232,292.759], [0.38,0.189,293.745]],
  yellow: [[0.987,0.026,102.212], [0.973,0.071,103.193], [0.945,0.129,101.54], [0.905,0.182,98.111], [0.852,0.199,91.936], [0.795,0.184,86.047], [0.681,0.162,75.834], [0.554,0.135,66.442], [0.476,0.114,61.907], [0.421,0.095,57.708]],
  zinc: [[0.985,0.0,0.0], [0.967,0.001,286.375], [0.92,0.004,286.32], [0.871,0.006,286.286], [0.705,0.015,286.067], [0.552,0.016,285.938], [0.442,0.017,285.786], [0.37,0.013,285.805], [0.274,0.006,286.033], [0.21,0.006,285.885]],
};
const SHADES = ['50', '100', '200', '300', '400', '500', '600', '700', '800', '900', '950'];
const FONT_SIZES = { xs: [12, 16], sm: [14, 20], base: [16, 24], lg: [18, 28], xl: [20, 28], '2xl': [24, 32],
  '3xl': [30, 36], '4xl': [36, 40], '5xl': [48, 48], '6xl': [60, 60], '7xl': [72, 72], '8xl': [96, 96], '9xl': [128, 128] };
const RADII = { none: 0, xs: 2, sm: 2, '': 4, md: 6, lg: 8, xl: 12, '2xl': 16, '3xl': 24, full: 9999 };
const SHADOWS = { sm: [2, 1, 0.05], '': [3, 1, 0.1], md: [6, 4, 0.1], lg: [15, 10, 0.1], xl: [25, 20, 0.1],
  '2xl': [50, 25, 0.25], none: [0, 0, 0] };
const WEIGHTS = { thin: 100, extralight: 200, light: 300, normal: 400, medium: 500, semibold: 600, bold: 700,
  extrabold: 800, black: 900 };
const SEMANTIC = { primary: 'var(--tv-accent)', accent: 'var(--tv-accent)', secondary: 'var(--tv-fg-muted)',
  success: 'var(--tv-success)', warning: 'var(--tv-warning)', danger: 'var(--tv-danger)', error: 'var(--tv-danger)',
  info: 'var(--tv-info)', fg: 'var(--tv-fg)', 'fg-muted': 'var(--tv-fg-muted)', 'fg-subtle': 'var(--tv-fg-subtle)',
  surface: 'var(--tv-surface)', border: 'var(--tv-border)', neutral: 'var(--tv-fg-muted)' };

function toByte(linear) {
  const v = Math.min(Math.max(linear, 0), 1);
  const e = v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
  return Math.round(255 * e);
}

export function oklchToRgb(l, c, h) {
  const hue = (h * Math.PI) / 180;
  const a = c * Math.cos(hue), b = c * Math.sin(hue);
  const l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  const m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  const s_ = l - 0.0894841775 * a - 1.291485548 * b;
  const L = l_ ** 3, M = m_ ** 3, S = s_ ** 3;
  return [toByte(4.0767416621 * L - 3.3077115913 * M + 0.2309699292 * S),
    toByte(-1.2684380046 * L + 2.6097574011 * M - 0.3413193965 * S),
    toByte(-0.0041960863 * L - 0.7034186147 * M + 1.707614701 * S)];
}

function hex2(n) { return n.toString(16).padStart(2, '0'); }

// A colour value of a class ("blue-500", "white", "[#0af]", "primary") as CSS, or null.
export function colorValue(v) {
  if (v === 'white') return '#ffffff';
  if (v === 'black') return '#000000';
  if (v === 'transparent') return 'transparent';
  if (Object.prototype.hasOwnProperty.call(SEMANTIC, v)) return SEMANTIC[v];
  let m = /^\[#([0-9a-fA-F]{3,8})\]$/.exec(v);
  if (m && [3, 4, 6, 8].includes(m[1].length)) return '#' + m[1].toLowerCase();
  m = /^\[var\(--tv-([a-z0-9-]+)\)\]$/.exec(v);
  if (m) return 'var(--tv-' + m[1] + ')';
  m = /^([a-z]+)-(\d+)(?:\/(\d+))?$/.exec(v);
  if (m && PALETTE[m[1]]) {
    const i = SHADES.indexOf(m[2]);
    if (i < 0) return null;
    const [r, g, b] = oklchToRgb(...PALETTE[m[1]][i]);
    if (m[3] !== undefined) return 'rgba(' + r + ',' + g + ',' + b + ',' + Math.min(100, Number(m[3])) / 100 + ')';
    return '#' + hex2(r) + hex2(g) + hex2(b);
  }
  return null;
}

function spacing(v) {
  if (/^\d+(\.5)?$/.test(v)) return Number(v) * 4 + 'px';
  if (v === 'px') return '1px';
  const m = /^\[(-?\d+(?:\.\d+)?)(px|rem)\]$/.exec(v);
  if (m) return Number(m[1]) * (m[2] === 'rem' ? 16 : 1) + 'px';
  return null;
}

function dimension(v, axis) {
  if (v === 'full') return '100%';
  if (v === 'screen') return axis === 'w' ? '100vw' : '100vh';
  if (v === 'auto') return 'auto';
  if (v === 'fit') return 'fit-content';
  const m = /^(\d+)\/(\d+)$/.exec(v);
  if (m && Number(m[2]) > 0) return (100 * Number(m[1])) / Number(m[2]) + '%';
  return spacing(v);
}

const SIDES = { p: ['padding'], px: ['padding-left', 'padding-right'], py: ['padding-top', 'padding-bottom'],
  pt: ['padding-top'], pr: ['padding-right'], pb: ['padding-bottom'], pl: ['padding-left'],
  m: ['margin'], mx: ['margin-left', 'margin-right'], my: ['margin-top', 'margin-bottom'], mt: ['margin-top'],
  mr: ['margin-right'], mb: ['margin-bottom'], ml: ['margin-left'] };

const FIXED = {
  flex: { display: 'flex' }, hidden: { display: 'none' }, block: { display: 'block' }, grid: { display: 'grid' },
  'flex-row': { 'flex-direction': 'row' }, 'flex-col': { 'flex-direction': 'column' },
  'flex-row-reverse': { 'flex-direction': 'row-reverse' }, 'flex-col-reverse': { 'flex-direction': 'column-reverse' },
  'flex-wrap': { 'flex-wrap': 'wrap' }, 'flex-nowrap': { 'flex-wrap': 'nowrap' }, 'flex-1': { flex: '1 1 0%' },
  'flex-auto': { flex: '1 1 auto' }, 'flex-none': { flex: 'none' }, grow: { 'flex-grow': '1' }, shrink: { 'flex-shrink': '1' },
  'grow-0': { 'flex-grow': '0' }, 'shrink-0': { 'flex-shrink': '0' },
  'm-auto': { margin: 'auto' }, 'mx-auto': { 'margin-left': 'auto', 'margin-right': 'auto' },
  'my-auto': { 'margin-top': 'auto', 'margin-bottom': 'auto' },
  italic: { 'font-style': 'italic' }, 'not-italic': { 'font-style': 'normal' },
  underline: { 'text-decoration': 'underline' }, 'line-through': { 'text-decoration': 'line-through' },
  'no-underline': { 'text-decoration': 'none' }, uppercase: { 'text-transform': 'uppercase' },
  lowercase: { 'text-transform': 'lowercase' }, capitalize: { 'text-transform': 'capitalize' },
  'normal-case': { 'text-transform': 'none' },
  truncate: { overflow: 'hidden', 'text-overflow': 'ellipsis', 'white-space': 'nowrap' },
  'text-left': { 'text-align': 'left' }, 'text-center': { 'text-align': 'center' }, 'text-right': { 'text-align': 'right' },
  'font-mono': { 'font-family': 'var(--tv-mono)' }, 'font-sans': { 'font-family': 'var(--tv-sans)' },
  'font-serif': { 'font-family': 'serif' }, 'tabular-nums': { 'font-variant-numeric': 'tabular-nums' },
  relative: { position: 'relative' }, absolute: { position: 'absolute' }, fixed: { position: 'fixed' },
  sticky: { position: 'sticky' }, static: { position: 'static' }, border: { 'border-width': '1px', 'border-style': 'solid' },
  'overflow-hidden': { overflow: 'hidden' }, 'overflow-auto': { overflow: 'auto' }, 'overflow-scroll': { overflow: 'scroll' },
  'select-none': { 'user-select': 'none' }, 'select-text': { 'user-select': 'text' }, 'select-all': { 'user-select': 'all' },
  'whitespace-nowrap': { 'white-space': 'nowrap' }, 'whitespace-pre': { 'white-space': 'pre' },
  'whitespace-pre-wrap': { 'white-space': 'pre-wrap' }, 'whitespace-pre-line': { 'white-space': 'pre-line' },
  'whitespace-normal': { 'white-space': 'normal' }, invisible: { visibility: 'hidden' }, visible: { visibility: 'visible' },
  'leading-none': { 'line-height': '1' }, 'leading-tight': { 'line-height': '1.25' }, 'leading-normal': { 'line-height': '1.5' },
  'leading-loose': { 'line-height': '2' }, 'tracking-tight': { 'letter-spacing': '-0.025em' },
  'tracking-wide': { 'letter-spacing': '0.025em' }, 'tracking-wider': { 'letter-spacing': '0.05em' },
  'tracking-widest': { 'letter-spacing': '0.1em' }, transition: { transition: 'all 150ms ease' },
};

const JUSTIFY = { start: 'flex-start', end: 'flex-end', center: 'center', between: 'space-between',
  around: 'space-around', evenly: 'space-evenly' };
const ITEMS = { start: 'flex-start', end: 'flex-end', center: 'center', stretch: 'stretch', baseline: 'baseline' };

function shadow(name) {
  const s = SHADOWS[name];
  if (!s) return null;
  if (s[0] === 0) return 'none';
  return '0 ' + s[1] + 'px ' + s[0] + 'px rgba(0,0,0,' + s[2] + ')';
}

function one(token, out) {
  if (Object.prototype.hasOwnProperty.call(FIXED, token)) return Object.assign(out, FIXED[token]);
  let m = /^(-?)(p|px|py|pt|pr|pb|pl|m|mx|my|mt|mr|mb|ml)-(.+)$/.exec(token);
  if (m && SIDES[m[2]]) {
    const v = spacing(m[3]);
    if (v !== null && !(m[1] && m[2][0] === 'p')) for (const side of SIDES[m[2]]) out[side] = m[1] ? '-' + v : v;
    return;
  }
  m = /^gap(?:-([xy]))?-(.+)$/.exec(token);
  if (m) {
    const v = spacing(m[2]);
    if (v !== null) out[m[1] === 'x' ? 'column-gap' : m[1] === 'y' ? 'row-gap' : 'gap'] = v;
    return;
  }
  m = /^(w|h|min-w|min-h|max-w|max-h)-(.+)$/.exec(token);
  if (m) {
    const prop = { w: 'width', h: 'height', 'min-w': 'min-width', 'min-h': 'min-height', 'max-w': 'max-width',
      'max-h': 'max-height' }[m[1]];
    const v = dimension(m[2], m[1].slice(-1));
    if (v !== null) out[prop] = v;
    return;
  }
  m = /^justify-(.+)$/.exec(token);
  if (m && JUSTIFY[m[1]]) { out['justify-content'] = JUSTIFY[m[1]]; return; }
  m = /^items-(.+)$/.exec(token);
  if (m && ITEMS[m[1]]) { out['align-items'] = ITEMS[m[1]]; return; }
  m = /^self-(.+)$/.exec(token);
  if (m && ITEMS[m[1]]) { out['align-self'] = ITEMS[m[1]]; return; }
  m = /^text-(.+)$/.exec(token);
  if (m) {
    if (FONT_SIZES[m[1]]) {
      out['font-size'] = FONT_SIZES[m[1]][0] + 'px';
      out['line-height'] = FONT_SIZES[m[1]][1] + 'px';
      return;
    }
    const c = colorValue(m[1]);
    if (c) out.color = c;
    return;
  }
  m = /^font-(.+)$/.exec(token);
  if (m && WEIGHTS[m[1]]) { out['font-weight'] = String(WEIGHTS[m[1]]); return; }
  m = /^bg-(.+)$/.exec(token);
  if (m) {
    const c = colorValue(m[1]);
    if (c) out['background-color'] = c;
    return;
  }
  m = /^border(?:-([trbl]))?-(.+)$/.exec(token);
  if (m) {
    const side = m[1] ? '-' + { t: 'top', r: 'right', b: 'bottom', l: 'left' }[m[1]] : '';
    if (/^\d+$/.test(m[2])) {
      out['border' + side + '-width'] = m[2] + 'px';
      out['border' + side + '-style'] = 'solid';
    } else if (!m[1]) {
      const c = colorValue(m[2]);
      if (c) out['border-color'] = c;
    }
    return;
  }
  m = /^rounded(?:-(.+))?$/.exec(token);
  if (m) {
    const r = RADII[m[1] === undefined ? '' : m[1]];
    if (r !== undefined) out['border-radius'] = r + 'px';
    return;
  }
  m = /^shadow(?:-(.+))?$/.exec(token);
  if (m) {
    const s = shadow(m[1] === undefined ? '' : m[1]);
    if (s) out['box-shadow'] = s;
    return;
  }
  m = /^opacity-(\d+)$/.exec(token);
  if (m && Number(m[1]) <= 100) { out.opacity = String(Number(m[1]) / 100); return; }
  m = /^(top|right|bottom|left|inset)-(.+)$/.exec(token);
  if (m) {
    const v = spacing(m[2]);
    if (v === null) return;
    if (m[1] === 'inset') for (const s of ['top', 'right', 'bottom', 'left']) out[s] = v;
    else out[m[1]] = v;
    return;
  }
  m = /^z-(\d+)$/.exec(token);
  if (m) { out['z-index'] = m[1]; return; }
  m = /^grid-cols-(\d+)$/.exec(token);
  if (m) { out['grid-template-columns'] = 'repeat(' + m[1] + ', minmax(0, 1fr))'; return; }
  m = /^bg-gradient-to-|^bg-linear-to-/.exec(token);
  if (m) return;
}

const cache = new Map();

// The CSS declarations of a class list, as an object of property names to values.
export function classStyle(classes) {
  if (typeof classes !== 'string' || classes === '') return {};
  const hit = cache.get(classes);
  if (hit) return hit;
  const out = {};
  for (const token of classes.split(/\s+/)) {
    if (token === '') continue;
    // Variants of states the renderer does not draw apart ("hover:", "dark:") are left out.
    if (token.includes(':')) continue;
    one(token, out);
  }
  if (cache.size > 512) cache.clear();
  cache.set(classes, out);
  return out;
}

export function applyClasses(el, classes) {
  const style = classStyle(classes);
  for (const k of Object.keys(style)) el.style.setProperty(k, style[k]);
}
