// Vemra: a filled red disc on white, drawn with fixed-function OpenGL
// in immediate mode through GLUT and GLU.
#include <cmath>

#ifdef __APPLE__
#define GL_SILENCE_DEPRECATION
#include <GLUT/glut.h>
#else
#include <GL/glut.h>
#endif

// Number of vertices of the disc's polygon.
int circle_points = 100;

// Deliberately 3.14, not pi: the disc's vertex table depends on this value.
static const float PI = 3.14f;

// One-time view set-up: white clear colour and a 300 x 300 world square
// with the origin at the lower left.
void init()
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    gluOrtho2D(0.0, 300.0, 0.0, 300.0);
}

// Draws a filled circle of radius r centred at (cx, cy) as one polygon of
// circle_points vertices, counter-clockwise from angle 0.
void MyCircle(float cx, float cy, float r)
{
    glBegin(GL_POLYGON);
    for (int i = 0; i < circle_points; i++) {
        // The single-precision 2 * PI, then the product and quotient in double.
        double angle = static_cast<double>(2 * PI) * i / circle_points;
        glVertex2f(static_cast<float>(cx + r * std::cos(angle)), static_cast<float>(cy + r * std::sin(angle)));
    }
    glEnd();
}

// Display callback: repaints the whole frame on every call.
void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    MyCircle(150.0f, 150.0f, 100.0f);
    glFlush();
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_SINGLE | GLUT_RGB);
    glutInitWindowSize(400, 400);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Vemra");
    init();
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
