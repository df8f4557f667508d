// Converts the Natural Earth land topology into the compact outline the map draws when it has no tiles.
// Output (little endian): "KMLO", uint32 ring count, then per ring uint32 point count and that many
// int32 pairs of longitude and latitude in hundredths of a degree. Rings that cross the antimeridian are
// unwrapped (longitudes may leave [-180, 180]) so that no edge spans the whole world.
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

const unwrap = (ring) => {
  let shift = 0;
  return ring.map(([lon, lat], i) => {
    if (i > 0) {
      const previous = ring[i - 1][0];
      if (lon - previous > 180) shift -= 360;
      else if (previous - lon > 180) shift += 360;
    }
    return [lon + shift, lat];
  });
};
// Each unwrapped ring is moved back so that its middle lies within [-180, 180].
const recentre = (ring) => {
  const lons = ring.map(([lon]) => lon);
  const middle = (Math.min(...lons) + Math.max(...lons)) / 2;
  const shift = middle > 180 ? -360 : middle < -180 ? 360 : 0;
  return ring.map(([lon, lat]) => [lon + shift, lat]);
};
for (let i = 0; i < rings.length; ++i) rings[i] = recentre(unwrap(rings[i]));

let size = 8;
for (const ring of rings) size += 4 + ring.length * 8;
const buffer = Buffer.alloc(size);
buffer.write('KMLO', 0, 'ascii');
buffer.writeUInt32LE(rings.length, 4);
let offset = 8;
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
for (const ring of rings) {
  buffer.writeUInt32LE(ring.length, offset);
  offset += 4;
  for (const [lon, lat] of ring) {
    buffer.writeInt32LE(Math.round(clamp(lon, -720, 720) * 100), offset);
    buffer.writeInt32LE(Math.round(clamp(lat, -90, 90) * 100), offset + 4);
    offset += 8;
  }
}
fs.writeFileSync(output, buffer);
