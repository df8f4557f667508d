// Converts the Natural Earth land topology into the compact outline the map draws when it has no tiles.
// Output (little endian): "KMLO", uint32 ring count, then per ring uint32 point count and that many
// int16 pairs of longitude and latitude in hundredths of a degree.
'use strict';
const fs = require('fs');
const path = require('path');

const [input, output, modules] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: land-outline.cjs <land-110m.json> <out.bin> [node_modules]');
  process.exit(2);
}
const topojson = require(path.resolve(modules || path.join(__dirname, '..', '..', '..', '..', 'node_modules'), 'topojson-client'));
const topology = JSON.parse(fs.readFileSync(input, 'utf8'));
const land = topojson.feature(topology, topology.objects.land);

const rings = [];
const addPolygon = (polygon) => { for (const ring of polygon) rings.push(ring); };
for (const feature of land.type === 'FeatureCollection' ? land.features : [land]) {
  const g = feature.geometry;
  if (g.type === 'Polygon') addPolygon(g.coordinates);
  else if (g.type === 'MultiPolygon') g.coordinates.forEach(addPolygon);
}

let size = 8;
for (const ring of rings) size += 4 + ring.length * 4;
const buffer = Buffer.alloc(size);
buffer.write('KMLO', 0, 'ascii');
buffer.writeUInt32LE(rings.length, 4);
let offset = 8;
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
for (const ring of rings) {
  buffer.writeUInt32LE(ring.length, offset);
  offset += 4;
  for (const [lon, lat] of ring) {
    buffer.writeInt16LE(Math.round(clamp(lon, -180, 180) * 100), offset);
    buffer.writeInt16LE(Math.round(clamp(lat, -90, 90) * 100), offset + 2);
    offset += 4;
  }
}
fs.writeFileSync(output, buffer);
