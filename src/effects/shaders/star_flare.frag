#version 330 core
// The flare: a soft glow with star-shaped rays; the contrast sharpens both.
in vec2 v_UV;

uniform vec4 _Color;
uniform float _Contrast = 1.0;

out vec4 fragColor;

void main() {
  vec2 q = v_UV * 2.0 - 1.0;
  float r = length(q);
  float glow = pow(clamp(1.0 - r, 0.0, 1.0), 1.0 + 2.0 * _Contrast);
  float rays = pow(max(0.0, 1.0 - abs(q.x * q.y) * 40.0), 2.0) * (1.0 - r);
  float k = clamp(glow + rays * 0.5 * _Contrast, 0.0, 1.0);
  fragColor = vec4(_Color.rgb * k, _Color.a * k);
}
